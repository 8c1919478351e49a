/*
 * Turns the JSON text of a scene into a SceneDef and refuses with a line number what it does not
 * accept. The text is walked twice: LineMap numbers its values and notes their lines and limits,
 * then the JSON parser builds the tree that SceneReader descends, with a Val pairing each tree
 * value with its map node. Fields wraps one object at a time, recording the keys asked for so that
 * done() can refuse the rest, which is why optional keys must be asked for before done().
 * SceneReader writes into one shared SceneDef and relies on order: lights, images and surfaces are
 * stored before the objects and layers that name them. layChannels later lays a surface's given
 * channels over a starting set.
 */
#include "scene_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "io/lwo_object.h"
#include "lightwave_scene.h"
#include "meshes.h"
#include "suggest.h"

namespace preview {

using json = nlohmann::ordered_json;  // members in file order

// --- the pre-scan ---------------------------------------------------------------------

LineMap::LineMap(const std::string &text, const std::string &file)
{
    auto fail = [&](int line, const std::string &what) { throw SceneError(file, line, what); };
    // One entry per bracket still open; the last is the parent of the next value.
    struct Open {
        int node;
        bool object;
        int next;  // members or items so far
    };
    std::vector<Open> open;
    std::string key;  // an object's key waiting for its value
    int keyLine = 0;
    bool haveKey = false;
    int line = 1;
    const std::size_t n = text.size();
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // A value starts here: its node, filed under the innermost open object or list.
    auto value = [&] {
        int id = static_cast<int>(nodes_.size());
        nodes_.push_back({line, haveKey ? keyLine : line});
        // A value inside an object without a key before it, as in {1}, gets a node but no parent
        // entry. The parser refuses such text afterwards, so the gap is never looked up.
        if (!open.empty() && (haveKey || !open.back().object)) {
            Open &o = open.back();
            // Counted before filing, so exactly kMembers members are allowed and the next one is
            // refused. Only objects are capped here; lists are not.
            if (o.object && o.next == SceneLimits::kMembers)
                fail(keyLine, "an object with more than " + std::to_string(SceneLimits::kMembers) +
                                  " members");
            // Items are filed under their index as text, so one map serves objects and lists. An
            // index grows with each item and cannot collide, so a failed insert means a repeated
            // object key, and the entry already there supplies the line of the first use.
            auto made = children_.emplace(
                std::make_pair(o.node, o.object ? key : std::to_string(o.next)), id);
            ++o.next;
            if (!made.second)
                fail(keyLine, "the key \"" + key + "\" is given twice (first on line " +
                                  std::to_string(nodes_[made.first->second].keyLine) + ")");
        }
        // The key is spent even where nothing was filed; otherwise the next value would take it as
        // its own.
        haveKey = false;
        return id;
    };
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '{' || c == '[') {
            // Tested before the node is made: with kDepth brackets already open, one more is
            // refused. This bounds the depth before the parser builds the tree.
            if (open.size() >= static_cast<std::size_t>(SceneLimits::kDepth))
                fail(line, "nested more than " + std::to_string(SceneLimits::kDepth) + " deep");
            // The container needs its own node before it is pushed, because value() files it under
            // the bracket that encloses it, not under itself.
            int id = value();
            open.push_back({id, c == '{', 0});
        } else if (c == '}' || c == ']') {
            // Any closing bracket pops, whether or not it matches the open one. Mismatches and
            // surplus closers are left to the parser, and the emptiness test keeps a surplus one
            // from popping nothing.
            if (!open.empty()) open.pop_back();
            haveKey = false;
        } else if (c == '"') {
            int startLine = line;
            std::size_t start = i + 1;
            std::string s;
            // An unterminated string runs to the end of the text, which also ends the outer loop;
            // the parser then reports it.
            for (++i; i < n && text[i] != '"'; ++i) {
                if (text[i] == '\n') ++line;  // invalid in JSON; the parser says so
                if (text[i] == '\\' && i + 1 < n) {
                    // The parser's decoding of the simple escapes; \u is kept as written, so a
                    // key spelt so finds the enclosing line.
                    char e = text[++i];
                    if (e == 'u') s += '\\';
                    s += e == 'n'   ? '\n'
                         : e == 't' ? '\t'
                         : e == 'r' ? '\r'
                         : e == 'b' ? '\b'
                         : e == 'f' ? '\f'
                                    : e;
                } else {
                    s += text[i];
                }
            }
            // A string is a key when the next character other than white space is a colon. The
            // look-ahead does not move i or line, so newlines skipped here are still counted by
            // the main loop.
            std::size_t after = i + 1;
            while (after < n && isSpace(text[after])) ++after;
            bool isKey = after < n && text[after] == ':';
            std::size_t limit = isKey ? SceneLimits::kKeyBytes : SceneLimits::kStringBytes;
            // Measures the bytes between the quotes as written, before escapes are decoded: \n
            // counts as two here though it becomes one character in the key.
            if (i - start > limit)
                fail(startLine, std::string(isKey ? "a key" : "a text") + " longer than " +
                                    std::to_string(limit) + " bytes");
            if (!isKey) {
                // A string that is a value needs only its node and line; its text is read later
                // from the parsed tree.
                value();
            } else if (!open.empty() && open.back().object) {
                key = std::move(s);
                keyLine = startLine;
                haveKey = true;
            }
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t start = i;
            // The test for a zero byte is needed because strchr also finds the terminator of its
            // search string, so a NUL in the text would otherwise count as part of the number. The
            // token is gathered loosely, and a form such as 1-2 is left for the parser to refuse.
            while (i + 1 < n && text[i + 1] &&
                   (std::isdigit(static_cast<unsigned char>(text[i + 1])) ||
                    std::strchr(".eE+-", text[i + 1])))
                ++i;
            std::string token = text.substr(start, i - start + 1);
            // A number like 1e999 turns into infinity, and refusing it here gives it a line. One
            // too small to represent becomes 0 or nearly so and passes.
            if (std::isinf(std::strtod(token.c_str(), nullptr))) {
                if (token.size() > 40) token = token.substr(0, 40) + "...";
                fail(line, "the number " + token + " is too large");
            }
            value();
        } else if (std::isalpha(static_cast<unsigned char>(
                       c))) {  // true, false, null: the parser judges them
            while (i + 1 < n && std::isalpha(static_cast<unsigned char>(text[i + 1]))) ++i;
            value();
        }
    }
}

// Gives -1 for a name or index that is not there, which callers must test before using the result
// as a node.
int LineMap::child(int node, const std::string &keyOrIndex) const
{
    auto found = children_.find({node, keyOrIndex});
    return found == children_.end() ? -1 : found->second;
}

// Walks down from the root one path segment at a time, with or without a leading slash. For
// "/lights/2" the first turn looks up "lights" and stops at the second slash, and the next looks
// up "2". When a segment is missing, the deepest node reached is returned and `exact` is set
// false, so a message can still point near the place. An empty path is the root, exactly.
int LineMap::find(const std::string &path, bool *exact) const
{
    int node = 0;
    for (std::size_t at = 0; at < path.size();) {
        std::size_t from = path[at] == '/' ? at + 1 : at,
                    to = std::min(path.find('/', from), path.size());
        int next = child(node, path.substr(from, to - from));
        if (next < 0) {
            if (exact) *exact = false;
            return node;
        }
        node = next;
        at = to;
    }
    if (exact) *exact = true;
    return node;
}

// A path that is only partly there has no key line of its own, so the line of the nearest
// enclosing value stands in.
int LineMap::keyLine(const std::string &path) const
{
    bool exact;
    int node = find(path, &exact);
    return exact ? keyLine(node) : line(node);
}

// --- the field reader -----------------------------------------------------------------

namespace {

// The scene's words and what each stands for.
template <class T>
struct Word {
    const char *name;
    T value;
};
const Word<int> kAxes[] = {{"x", 0}, {"y", 1}, {"z", 2}};
using hostsim::ColorSpace;
// The names come from the host's own function, so scene files spell them as the host does.
const Word<ColorSpace> kColorSpaces[] = {
    {hostsim::colorSpaceName(ColorSpace::Srgb), ColorSpace::Srgb},
    {hostsim::colorSpaceName(ColorSpace::Linear), ColorSpace::Linear},
    {hostsim::colorSpaceName(ColorSpace::Raw), ColorSpace::Raw}};
const Word<int> kProjections[] = {
    {"planar", hostsim::kProjectPlanar},       {"cylindrical", hostsim::kProjectCylindrical},
    {"spherical", hostsim::kProjectSpherical}, {"cubic", hostsim::kProjectCubic},
    {"front", hostsim::kProjectFront},         {"uv", hostsim::kProjectUV}};
const Word<int> kWraps[] = {{"reset", hostsim::kWrapReset},
                            {"repeat", hostsim::kWrapRepeat},
                            {"mirror", hostsim::kWrapMirror},
                            {"edge", hostsim::kWrapEdge}};
// The blend types the host draws (texture displacement is not among them).
const Word<int> kBlends[] = {
    {hostsim::kBlendNames[hostsim::kBlendNormal], hostsim::kBlendNormal},
    {hostsim::kBlendNames[hostsim::kBlendSubtractive], hostsim::kBlendSubtractive},
    {hostsim::kBlendNames[hostsim::kBlendDifference], hostsim::kBlendDifference},
    {hostsim::kBlendNames[hostsim::kBlendMultiply], hostsim::kBlendMultiply},
    {hostsim::kBlendNames[hostsim::kBlendDivide], hostsim::kBlendDivide},
    {hostsim::kBlendNames[hostsim::kBlendAlpha], hostsim::kBlendAlpha},
    {hostsim::kBlendNames[hostsim::kBlendAdditive], hostsim::kBlendAdditive}};
// A surface's texture layers by channel, under "textures".
const Word<int> kTextureChannels[] = {{"color", hostsim::kChannelColor},
                                      {"diffuse", hostsim::kChannelDiffuse},
                                      {"luminosity", hostsim::kChannelLuminosity},
                                      {"specularity", hostsim::kChannelSpecular},
                                      {"glossiness", hostsim::kChannelGlossiness},
                                      {"reflection", hostsim::kChannelReflection},
                                      {"transparency", hostsim::kChannelTransparency},
                                      {"refraction_index", hostsim::kChannelEta},
                                      {"translucency", hostsim::kChannelTranslucency},
                                      {"bump", hostsim::kChannelBump}};
const Word<int> kLightTypes[] = {
    {"distant", LWLIGHT_DISTANT}, {"point", LWLIGHT_POINT}, {"spot", LWLIGHT_SPOT}};
const Word<int> kKeyShapes[] = {
    {"tcb", hostsim::SHAPE_TCB}, {"linear", hostsim::SHAPE_LINE}, {"step", hostsim::SHAPE_STEP}};
const Word<bool> kCoordinates[] = {{"object", false}, {"world", true}};
const Word<unsigned> kLightFlags[] = {{"limited_range", LWLFL_LIMITED_RANGE},
                                      {"no_diffuse", LWLFL_NO_DIFFUSE},
                                      {"no_specular", LWLFL_NO_SPECULAR},
                                      {"no_caustics", LWLFL_NO_CAUSTICS},
                                      {"lens_flare", LWLFL_LENS_FLARE},
                                      {"volumetric", LWLFL_VOLUMETRIC},
                                      {"no_opengl", LWLFL_NO_OPENGL},
                                      {"fit_cone", LWLFL_FIT_CONE},
                                      {"cache_shadow_map", LWLFL_CACHE_SHAD_MAP}};
// Not a LayerKind value: layer() must branch on it before casting the number to LayerKind. It is
// the reason the table below holds plain ints.
const int kGradient = -1;  // a layer kind of its own reader
const Word<int> kLayerKinds[] = {{"constant", int(hostsim::LayerKind::Constant)},
                                 {"checker", int(hostsim::LayerKind::Checker)},
                                 {"ramp", int(hostsim::LayerKind::Ramp)},
                                 {"rings", int(hostsim::LayerKind::Rings)},
                                 {"image", int(hostsim::LayerKind::Image)},
                                 {"gradient", kGradient},
                                 {"procedural", int(hostsim::LayerKind::Procedural)}};
// Mesh types, and whether the mesh comes from a file.
const Word<bool> kMeshTypes[] = {{"plane", false}, {"box", false}, {"sphere", false},
                                 {"torus", false}, {"obj", true},  {"lwo", true},
                                 {"gltf", true}};

using velmora_tools::nearest;

std::string joined(const std::vector<std::string> &names)
{
    std::string all;
    for (const std::string &name : names) all += (all.empty() ? "" : ", ") + name;
    return all;
}

// Keeps the final separator so that a file name can be appended directly: "scenes/a.json" gives
// "scenes/", and "a.json" gives an empty string, which leaves a relative name as it was.
std::string folderOf(const std::string &path)
{
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Names are taken relative to the scene file's folder, not the working directory: "img/x.png" in
// "scenes/a.json" becomes "scenes/img/x.png". Only a leading slash makes a name absolute. An empty
// name yields the folder itself, so callers that need a file test for that first.
std::string resolved(const std::string &file, const std::string &scene)
{
    return !file.empty() && file[0] == '/' ? file : folderOf(scene) + file;
}

// Words for the end of a "must be X, not Y" message. The three number types the parser
// distinguishes all fall to the default.
const char *typeName(const json &v)
{
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a toggle (true or false)";
        case json::value_t::string:
            return "text";
        case json::value_t::array:
            return "a list";
        case json::value_t::object:
            return "an object";
        default:
            return "a number";
    }
}

using Vec3 = std::array<double, 3>;

// The values a number may take; a color's are those of kNotNegative.
struct Range {
    double lo = -DBL_MAX, hi = DBL_MAX;
};
const Range kNotNegative{0, DBL_MAX};

// A value of the parsed text and its node in the line map.
struct Val {
    const json *v = nullptr;
    int node = 0;
    explicit operator bool() const { return v != nullptr; }
    const json &operator*() const { return *v; }
    const json *operator->() const { return v; }
};

// Reads values of one scene text; every refusal names the value's line.
struct Reader {
    const std::string &file;
    const LineMap &lines;

    // Points at the value, while failKey below points at its key. The two differ when a value
    // starts on a later line than its key, so failKey suits complaints about the key itself.
    [[noreturn]] void fail(Val at, const std::string &what) const
    {
        throw SceneError(file, lines.line(at.node), what);
    }
    [[noreturn]] void failKey(Val at, const std::string &what) const
    {
        throw SceneError(file, lines.keyLine(at.node), what);
    }
    // A member or item; one the map lacks (a key with \u escapes) takes its parent's line.
    Val at(Val in, const std::string &keyOrIndex, const json &v) const
    {
        int node = lines.child(in.node, keyOrIndex);
        return {&v, node < 0 ? in.node : node};
    }
    Val item(Val list, std::size_t i) const { return at(list, std::to_string(i), (*list)[i]); }
    // Each item of a list (refused with `notList` where it is none or, with `filled`, empty).
    template <class F>
    void items(Val list, const std::string &notList, F &&each, bool filled = false) const
    {
        // The type is tested before size or index is used, so `each` only runs on a real list. An
        // empty list passes unless `filled` is set, and `each` is then never called.
        if (!list->is_array() || (filled && list->empty())) fail(list, notList);
        for (std::size_t i = 0; i < list->size(); ++i) each(item(list, i), i);
    }
    // Each member of an object, in file order, with its key.
    template <class F>
    void members(Val obj, const std::string &notObject, F &&each) const
    {
        if (!obj->is_object()) fail(obj, notObject);
        for (auto it = obj->begin(); it != obj->end(); ++it)
            each(at(obj, it.key(), it.value()), it.key());
    }

    // The target is written before the range is checked, which does no harm because a value out of
    // range throws and ends the reading.
    void read(Val v, double &out, const std::string &what, Range r = {}) const
    {
        if (!v->is_number()) fail(v, what + " must be a number, not " + typeName(*v));
        out = v->get<double>();
        if (out >= r.lo && out <= r.hi) return;
        std::ostringstream os;
        // A range that is only bounded below by zero gets plain words instead of printing DBL_MAX.
        if (r.lo == 0 && r.hi == DBL_MAX)
            os << what << " must not be negative";
        else
            os << what << " must lie between " << r.lo << " and " << r.hi << ", not " << out;
        fail(v, os.str());
    }
    // Unlike its siblings this overload has no default range, and callers must give one: the
    // default ends of plus and minus DBL_MAX do not fit a long long, and converting them would be
    // undefined.
    void read(Val v, int &out, const std::string &what, Range r) const
    {
        // Goes by how the number is written: 3 passes, but 3.0 and 3e0 are read as floating point
        // and refused.
        if (!v->is_number_integer())
            fail(v, what + " must be a whole number, not " +
                        (v->is_number() ? v->dump() : typeName(*v)));
        // Compared in the type the number was read as: never wrapped or truncated (hi >= 0).
        auto lo = static_cast<long long>(r.lo), hi = static_cast<long long>(r.hi);
        // The parser stores non-negative whole numbers as unsigned. 18446744073709551615 cast to
        // long long would usually turn into -1 and pass a range that includes -1; compared as
        // unsigned against hi it is refused. A lower end of zero or less needs no test there, and
        // casting a negative one to unsigned would make it huge.
        bool inRange = v->is_number_unsigned()
                           ? v->get<unsigned long long>() <= static_cast<unsigned long long>(hi) &&
                                 (lo <= 0 || v->get<unsigned long long>() >=
                                                 static_cast<unsigned long long>(lo))
                           : v->get<long long>() >= lo && v->get<long long>() <= hi;
        if (!inRange)
            fail(v, what + " must lie between " + std::to_string(lo) + " and " +
                        std::to_string(hi) + ", not " + v->dump());
        out = static_cast<int>(v->get<long long>());
    }
    void read(Val v, bool &out, const std::string &what, Range = {}) const
    {
        if (!v->is_boolean()) fail(v, what + " must be true or false, not " + typeName(*v));
        out = v->get<bool>();
    }
    void read(Val v, std::string &out, const std::string &what, Range = {}) const
    {
        if (!v->is_string()) fail(v, what + " must be text, not " + typeName(*v));
        out = v->get<std::string>();
    }
    // Three numbers, each in the range.
    void read(Val v, Vec3 &out, const std::string &what, Range r = {}) const
    {
        if (!v->is_array() || v->size() != 3)
            fail(v, what + " must be a list of three numbers, not " +
                        (v->is_array() ? "a list of " + std::to_string(v->size())
                                       : std::string(typeName(*v))));
        // Each number is read as an item of its own, so a bad one in a list spread over several
        // lines is reported at its own line.
        for (std::size_t i = 0; i < 3; ++i) read(item(v, i), out[i], what, r);
    }
    template <class T>
    T get(Val v, const std::string &what, Range r = {}) const
    {
        T out{};
        read(v, out, what, r);
        return out;
    }
    // Three numbers, or one that stands for three equal ones.
    Vec3 vec3OrNumber(Val v, const std::string &what) const
    {
        if (!v->is_number()) return get<Vec3>(v, what);
        double d = get<double>(v, what);
        return {d, d, d};
    }
    // Matches the whole word, case included. The result refers to a row of the table passed in, so
    // callers may keep it as long as that table lives; the tables here last for the whole program.
    // With no match, the message offers the nearest word or, where none is near, the full list:
    // "w" for an axis could give "(x, y, z)".
    template <class T, std::size_t N>
    const Word<T> &choice(Val v, const std::string &what, const char *noun,
                          const Word<T> (&words)[N]) const
    {
        std::string given = get<std::string>(v, what);
        std::vector<std::string> names;
        for (const Word<T> &w : words) {
            if (given == w.name) return w;
            names.push_back(w.name);
        }
        std::string slip = nearest(given, names);
        fail(v, "unknown " + std::string(noun) + " \"" + given + "\" (" +
                    (slip.empty() ? joined(names) : "did you mean \"" + slip + "\"?") + ")");
    }
};

// The members of one object, each read once by name: a key not given leaves its value as
// it was, and done() refuses every key nobody read.
class Fields {
    const Reader &r_;
    Val v_;
    std::vector<std::string> read_;

public:
    std::string what;  // "a light", for the messages

    Fields(const Reader &r, Val v, std::string what) : r_(r), v_(v), what(std::move(what))
    {
        // The parameter has been moved from by now and hides the member, so the message must go
        // through this->what.
        if (!v->is_object()) r.fail(v, this->what + " must be an object, not " + typeName(*v));
    }
    // The member `key`, marked read; false where it is not given.
    Val at(const char *key)
    {
        // Recorded before the search, so an absent optional key still appears in the list of known
        // keys and as a suggestion for a slip.
        read_.push_back(key);
        auto found = v_->find(key);
        return found == v_->end() ? Val{} : r_.at(v_, key, *found);
    }
    // A member that must be given; a missing one is refused with `message`, and with the
    // nearest key given where that looks like a slip.
    Val need(const char *key, const std::string &message)
    {
        if (Val v = at(key)) return v;
        std::vector<std::string> unread;
        // Only keys nobody has asked for yet can be the misspelt one. If the needed key is "mesh"
        // and the object holds "name", already read, and "mehs", only "mehs" is a candidate.
        for (auto it = v_->begin(); it != v_->end(); ++it)
            if (!wasRead(it.key())) unread.push_back(it.key());
        std::string slip = nearest(key, unread);
        r_.fail(v_, message + (slip.empty() ? "" : " (is it misspelt as \"" + slip + "\"?)"));
    }
    // The member's value into `out` where it is given, named "key" or `what` in a refusal.
    template <class T>
    bool get(const char *key, T &out, Range r = {})
    {
        // Passing no name makes refusals quote the key itself, such as "shadows" in quotes; the
        // longer form is for names that read better in a sentence.
        return get(key, out, nullptr, r);
    }
    template <class T>
    bool get(const char *key, T &out, const char *what, Range r = {})
    {
        Val v = at(key);
        if (v) r_.read(v, out, what ? what : "\"" + std::string(key) + "\"", r);
        // The result says whether the key was given, not what its value is: "shadows": false
        // returns true. An absent key leaves `out` alone, so the default already in the structure
        // stands.
        return bool(v);
    }
    template <class T, std::size_t N>
    bool choice(const char *key, const Word<T> (&words)[N], T &out, const char *noun)
    {
        Val v = at(key);
        if (v) out = r_.choice(v, "\"" + std::string(key) + "\"", noun, words).value;
        return bool(v);
    }
    // Every key given that no reader asked for is refused, the first at its line.
    void done() const
    {
        std::string message;
        Val first;
        bool listKnown = false;
        for (auto it = v_->begin(); it != v_->end(); ++it) {
            if (wasRead(it.key())) continue;
            Val k = r_.at(v_, it.key(), it.value());
            if (!first)
                message = "unknown key \"" + it.key() + "\" in " + what, first = k;
            else
                message += ", and \"" + it.key() + "\" on line " +
                           std::to_string(r_.lines.keyLine(k.node));
            std::string slip = nearest(it.key(), read_);
            if (!slip.empty()) message += " (did you mean \"" + slip + "\"?)";
            // One key without a suggestion is enough to print the known keys. Where each unknown
            // key has its own suggestion the list is left out.
            listKnown = listKnown || slip.empty();
        }
        if (listKnown) message += " (known: " + joined(read_) + ")";
        if (first) r_.failKey(first, message);
    }

private:
    bool wasRead(const std::string &key) const
    {
        return std::find(read_.begin(), read_.end(), key) != read_.end();
    }
};

}  // namespace

// --- the scene's parts ----------------------------------------------------------------

namespace {

// The methods are const but still fill the scene, because `s` is a reference and constness does
// not reach through it. Most build and return one part, while scene, onBase, image, ambient,
// camera and images write to `s` directly. A refusal throws midway and leaves `s` partly filled,
// so the scene must not be used after one.
struct SceneReader : Reader {
    SceneDef &s;

    // -- animated values and textures --

    // A list of keys [at, value, ...] by increasing `at` (strictly so with `strict`): each
    // key handed on with its place and `at`.
    template <class F>
    void keyList(Val keys, const std::string &what, const char *form, std::size_t most, bool strict,
                 F &&each) const
    {
        // The order test skips the first key, so this starting value never decides anything.
        double last = -DBL_MAX;
        items(
            keys, what + " keys must be a list of " + form + " pairs",
            [&](Val key, std::size_t i) {
                if (!key->is_array() || key->size() < 2 || key->size() > most)
                    fail(key, what + " key must be " + form + ", not " + typeName(*key));
                double at =
                    get<double>(item(key, 0), strict ? "a key's frame" : "a key's position");
                // Frames must rise strictly, while gradient positions may repeat: positions 0,
                // 0.5, 0.5, 1 pass and keep two values at 0.5, but 0, 0.5, 0.4 is refused.
                if (i > 0 && (at < last || (strict && at == last)))
                    fail(key, strict ? what + " keys must be in increasing frame order"
                                     : "gradient keys go by increasing position");
                // Remembers the position for the next turn in the same step that hands it on. The
                // closing `true` below refuses an empty list, so callers may rely on at least one
                // key.
                each(key, last = at);
            },
            true);
    }

    // A bare list of three numbers is a constant with no keys. The object form takes "keys" only,
    // and done() runs before the keys are read so that a stray member is reported ahead of a fault
    // within them.
    KeyedDef keyed(Val v, const std::string &what) const
    {
        KeyedDef k;
        if (!v->is_object()) return {get<Vec3>(v, what), {}};
        Fields f(*this, v, what);
        Val keys = f.need("keys", what + " as an object needs \"keys\"");
        f.done();
        keyList(keys, what, "[frame, [x, y, z]]", 2, true, [&](Val key, double frame) {
            k.keys.push_back({frame, get<Vec3>(item(key, 1), what)});
        });
        // Gives keyed values a plain value as well, that of the earliest key: keys at frame 0 with
        // [0, 0, 0] and frame 30 with [1, 0, 0] give [0, 0, 0]. front() is valid because keyList
        // refuses an empty list.
        k.value = k.keys.front().second;
        return k;
    }

    // An item's place over time: "position", "rotation" and, where the item takes them,
    // "scale" and "target".
    void transform(Fields &f, TransformDef &t, bool scale, bool target) const
    {
        if (Val v = f.at("position")) t.position = keyed(v, "position");
        Val rotation = f.at("rotation");
        if (rotation) t.rotation = keyed(rotation, "rotation");
        if (Val v = scale ? f.at("scale") : Val{}) t.scale = keyed(v, "scale");
        if (Val v = target ? f.at("target") : Val{}) {
            // Both would set the direction the item faces, so giving the two together is refused
            // instead of letting one win silently.
            if (rotation) fail(v, "give either \"target\" or \"rotation\", not both");
            t.hasTarget = true;
            t.target = get<Vec3>(v, "target");
        }
    }

    // A layer's value: one number, or for a color texture three (or one for all three).
    Vec3 layerValue(Val v, const std::string &what, int components) const
    {
        if (components == 3) return vec3OrNumber(v, what);
        double d = get<double>(v, what);
        return {d, d, d};
    }

    // A layer of a texture. Only a shader parameter's texture has an owner that answers
    // for an automatic size.
    TextureLayerDef layer(Val v, int components, bool autoSize) const
    {
        TextureLayerDef l;
        l.line = lines.line(v.node);
        Fields f(*this, v, "a texture layer");
        Val kind = f.need(
            "kind",
            "a texture layer needs \"kind\" (constant, checker, ramp, rings, image, gradient, "
            "procedural)");
        int k = choice(kind, "a layer's kind", "layer kind", kLayerKinds).value;
        // Leaves early with its own shorter set of keys, so "center", "size", "axis" and the other
        // placement keys below are refused on a gradient.
        if (k == kGradient) return gradientLayer(f, l, components);
        l.kind = static_cast<hostsim::LayerKind>(k);
        if (l.kind == hostsim::LayerKind::Image) {
            // Renamed once the kind is known, so that refusals from done() speak of an image layer
            // and not just a texture layer.
            f.what = "an image layer";
            Val image =
                f.need("image",
                       "an image layer needs \"image\", the name of one of the scene's \"images\"");
            l.image = get<std::string>(image, "a layer's image");
            // Looks in the images stored so far, so the scene's image list must be complete before
            // any surface is read. Checking here gives the refusal the line of the reference.
            if (!std::any_of(s.images.begin(), s.images.end(),
                             [&](const ImageDef &i) { return i.name == l.image; }))
                fail(image, "no image is named \"" + l.image + "\" under \"images\"");
            f.choice("projection", kProjections, l.projection, "projection");
            // A UV layer reads a UV map of the object's by name, else its first.
            Val uvmap = f.at("uvmap");
            // The projection must have been read by now; the test uses the structure's default
            // where the key is absent.
            if (uvmap && l.projection != hostsim::kProjectUV)
                fail(uvmap, "\"uvmap\" names the UV map of a \"projection\": \"uv\" layer");
            if (uvmap) {
                l.uvMap = get<std::string>(uvmap, "a layer's UV map");
                if (l.uvMap.empty()) fail(uvmap, "\"uvmap\" must name a UV map");
                l.uvMapLine = lines.line(uvmap.node);
            }
            wrapModes(f, l);
            f.get("negative", l.negative, "\"negative\"");
            f.get("pixel_blend", l.pixelBlend, "\"pixel_blend\"");
        } else if (l.kind == hostsim::LayerKind::Procedural) {
            f.what = "a procedural layer";
            procedural(f, l, components);
        } else {
            if (Val a = f.at("a")) l.a = layerValue(a, "layer value \"a\"", components);
            if (Val b = f.at("b")) l.b = layerValue(b, "layer value \"b\"", components);
        }
        f.get("center", l.center, "a layer's center");
        f.get("rotation", l.rotation, "a layer's rotation");
        f.choice("blend", kBlends, l.blend, "blend type");
        Val size = f.at("size");
        if (size && size->is_string()) {
            // Compares the JSON value with the text directly; the only word accepted as a size is
            // exactly "auto".
            if (*size != "auto")
                fail(size, "a layer's size must be a number, three numbers or \"auto\", not " +
                               size->dump());
            if (!autoSize)
                fail(size,
                     "\"auto\" asks the shader for the size: only a shader setting's texture can "
                     "have it");
            l.autoSize = true;
        } else if (size) {
            l.size = vec3OrNumber(size, "a layer's size");
            // Testing the smallest of the three covers them all: [1, 0, 2] has a smallest value of
            // 0 and is refused.
            if (!(std::min({l.size[0], l.size[1], l.size[2]}) > 0))
                fail(size, "a layer's size must be above 0");
        }
        f.choice("axis", kAxes, l.axis, "axis");
        f.get("opacity", l.opacity, "a layer's opacity", {0, 1});
        f.choice("coordinates", kCoordinates, l.world, "coordinates");
        f.done();
        return l;
    }

    // An image's "wrap" (one mode, or [across, down]) and "wraps" (repeats round a
    // cylinder or sphere: one number, or [across, down]).
    void wrapModes(Fields &f, TextureLayerDef &l) const
    {
        if (Val w = f.at("wrap")) {
            if (w->is_array()) {
                if (w->size() != 2) fail(w, "\"wrap\" must be one mode or two: [across, down]");
                for (std::size_t i = 0; i < 2; ++i)
                    l.wrap[i] = choice(item(w, i), "\"wrap\"", "wrap mode", kWraps).value;
            } else {
                l.wrap[0] = l.wrap[1] = choice(w, "\"wrap\"", "wrap mode", kWraps).value;
            }
        }
        if (Val n = f.at("wraps")) {
            // The lower end keeps the count of repeats above zero.
            const Range positive{1e-6, 1e6};
            if (n->is_array()) {
                if (n->size() != 2) fail(n, "\"wraps\" must be one number or two: [across, down]");
                for (std::size_t i = 0; i < 2; ++i)
                    l.wraps[i] = get<double>(item(n, i), "\"wraps\"", positive);
            } else {
                l.wraps[0] = l.wraps[1] = get<double>(n, "\"wraps\"", positive);
            }
        }
    }

    // {"kind": "procedural", "name": NAME, "value": V, "params": [numbers]}: one of the
    // host's procedurals, blending toward its value by its pattern.
    void procedural(Fields &f, TextureLayerDef &l, int components) const
    {
        Val name =
            f.need("name", "a procedural layer needs \"name\", one of the host's procedurals");
        const std::string given = get<std::string>(name, "a procedural's name");
        const hostsim::ProceduralRow *row = hostsim::proceduralNamed(given);
        if (!row) {
            std::vector<std::string> names;
            for (int i = 0; i < hostsim::kProceduralCount; ++i)
                names.push_back(hostsim::kProcedurals[i].name);
            std::string slip = nearest(given, names);
            fail(name, "unknown procedural \"" + given + "\" (" +
                           (slip.empty() ? joined(names) : "did you mean \"" + slip + "\"?") + ")");
        }
        l.procedural = row->kind;
        // The defaults go in first and "params" then overwrites from the front. For a procedural
        // with three named parameters, "params": [5] changes the first and keeps the other two
        // defaults.
        std::copy(row->defaults, row->defaults + hostsim::kProceduralParams, l.params.begin());
        // Stored in `b`, the field other kinds fill from their "b" key. A procedural does not ask
        // for "a" or "b", so those are refused.
        if (Val v = f.at("value")) l.b = layerValue(v, "a procedural's value", components);
        if (Val p = f.at("params")) {
            // The row's parameter names end at the first null or at the full array length,
            // whichever comes first. The count is the longest "params" list this procedural takes,
            // and it also keeps the copy below inside the array.
            int count = 0;
            while (count < hostsim::kProceduralParams && row->params[count]) ++count;
            if (!p->is_array() || static_cast<int>(p->size()) > count)
                fail(p, "\"" + given + "\" takes up to " + std::to_string(count) +
                            " numbers in \"params\"");
            for (std::size_t i = 0; i < p->size(); ++i)
                l.params[i] = get<double>(item(p, i), "a procedural's parameter");
        }
    }

    // {"kind": "gradient", "input": NAME, "item": NAME, "keys": [[position, value], ...]}:
    // the names are checked against the host's list and the scene when it is built.
    TextureLayerDef gradientLayer(Fields &f, TextureLayerDef &l, int components) const
    {
        f.what = "a gradient layer";
        l.gradient = true;
        Val input =
            f.need("input", "a gradient layer needs \"input\", the name of a gradient input");
        l.input = get<std::string>(input, "a gradient's input");
        l.inputLine = lines.line(input.node);
        if (Val picked = f.at("item")) {
            l.item = get<std::string>(picked, "a gradient's item");
            l.itemLine = lines.line(picked.node);
        }
        Val keys = f.need("keys", "a gradient layer needs \"keys\": [[position, value], ...]");
        // Repeated positions are allowed here, and values follow the texture's components: a color
        // texture takes [0, [1, 0, 0]] or [0, 0.5], the others only a number.
        keyList(keys, "a gradient layer's", "[position, value]", 2, false, [&](Val key, double at) {
            l.keys.push_back({at, layerValue(item(key, 1), "a key's value", components)});
        });
        f.get("opacity", l.opacity, "a layer's opacity", {0, 1});
        f.choice("blend", kBlends, l.blend, "blend type");
        f.done();
        return l;
    }

    // Layers keep the order of the file. An empty list is refused, so an empty result can only
    // mean that no texture was given.
    std::vector<TextureLayerDef> textureStack(Val v, int components, bool autoSize) const
    {
        std::vector<TextureLayerDef> out;
        items(
            v, "a texture must be a list of layers",
            [&](Val l, std::size_t) { out.push_back(layer(l, components, autoSize)); }, true);
        return out;
    }

    std::vector<WeightMapDef> weightMaps(Val v) const
    {
        std::vector<WeightMapDef> out;
        members(v,
                "\"weight_maps\" must map names to {\"along\", \"from\", \"to\"} or {\"values\"}",
                [&](Val mv, const std::string &name) {
                    Fields m(*this, mv, "a weight map");
                    // The reference stays good for this whole call because the vector grows only
                    // once per map, at this line.
                    WeightMapDef &w = out.emplace_back();
                    w.name = name;
                    w.line = lines.keyLine(mv.node);
                    Val along = m.at("along"), values = m.at("values");
                    // Both sides are equal when both keys are given or neither is, and either case
                    // is refused; past this point exactly one of the two is there.
                    if (!along == !values)
                        fail(mv,
                             "a weight map gives either \"values\" or \"along\" with \"from\" and "
                             "\"to\"");
                    m.get("from", w.from, "a weight map's start");
                    m.get("to", w.to, "a weight map's end");
                    m.done();
                    if (along) {
                        w.ramp = true;
                        w.axis = choice(along, "a weight map's axis", "axis", kAxes).value;
                        // A ramp with equal ends has no length to spread the weights over.
                        if (w.from == w.to)
                            fail(mv, "a weight map's \"from\" and \"to\" must differ");
                        return;
                    }
                    items(values, "\"values\" is a list with one number (or null) per point",
                          [&](Val x, std::size_t) {
                              // A null stays in the list as an empty entry, so that later weights
                              // keep the index of their point: [1, null, 0] gives point 1 no
                              // weight and point 2 the weight 0. The range is that of a float,
                              // since converting a larger double to float would be undefined.
                              w.values.push_back(x->is_null()
                                                     ? std::nullopt
                                                     : std::optional<float>(float(get<double>(
                                                           x, "a weight", {-FLT_MAX, FLT_MAX}))));
                          });
                });
        return out;
    }

    // A key's shape: "tcb", "linear" or "step", or a TCB key's {"tension", "continuity",
    // "bias"} (each from -1 to 1).
    void keyShape(Val v, ParamKey &k) const
    {
        if (v->is_string()) {
            k.shape = choice(v, "a key's shape", "key shape", kKeyShapes).value;
            return;
        }
        Fields f(*this, v, "a key's shape");
        f.get("tension", k.tension, "a key's tension", {-1, 1});
        f.get("continuity", k.continuity, "a key's continuity", {-1, 1});
        f.get("bias", k.bias, "a key's bias", {-1, 1});
        f.done();
    }

    // A bare number or list is a constant with one or three components. An object may combine
    // "value", "keys" and "texture"; as {} is refused first and unknown keys by done(), at least
    // one of the three is there when this returns.
    ParamDef param(Val v, const std::string &what) const
    {
        ParamDef p;
        if (v->is_number() || v->is_array()) {
            p.hasValue = true;
            // Any list counts as a color here; vec3OrNumber on the next line refuses one that does
            // not hold three numbers.
            p.components = v->is_array() ? 3 : 1;
            p.value = vec3OrNumber(v, what);
            return p;
        }
        if (!v->is_object())
            fail(v, what +
                        " must be a number, a color [r, g, b] or an object with \"value\", "
                        "\"keys\" or \"texture\", not " +
                        typeName(*v));
        if (v->empty()) fail(v, what + " needs \"value\", \"keys\" or \"texture\"");
        Fields f(*this, v, what);
        if (Val value = f.at("value")) {
            // Calling itself applies the same number-or-color test: 0.5 gives one component and
            // [1, 0, 0] three. An inner object with only keys or a texture has no value and is
            // refused.
            ParamDef inner = param(value, what);
            if (!inner.hasValue) fail(value, what + "'s value must be a number or a color");
            p.hasValue = true;
            p.value = inner.value;
            p.components = inner.components;
        }
        if (Val keys = f.at("keys"))
            keyList(keys, what, "[frame, value] or [frame, value, shape]", 3, true,
                    [&](Val key, double frame) {
                        ParamKey &made = p.keys.emplace_back();
                        if (key->size() == 3) keyShape(item(key, 2), made);
                        made.frame = frame;
                        Val value = item(key, 1);
                        // One color among the keys makes the whole parameter a color. Plain
                        // numbers beside it still work, because layerValue stores them three
                        // times: 0.5 reads as the grey {0.5, 0.5, 0.5}.
                        if (value->is_array()) p.keyComponents = 3;
                        made.value =
                            value->is_array() ? get<Vec3>(value, what) : layerValue(value, what, 1);
                    });
        // Layers are read as colors even for a setting that takes a single number, since which of
        // the two it is cannot be told here. This is also the one place where "size": "auto" is
        // allowed.
        if (Val t = f.at("texture")) p.texture = textureStack(t, 3, true);
        f.done();
        return p;
    }

    // -- surfaces and their shader settings --

    // The keys a surface gives, over what it holds already.
    void surface(Val v, const std::string &name, SurfaceDef &out) const
    {
        Fields f(*this, v, "surface \"" + name + "\"");
        out.name = name;
        out.line = lines.keyLine(v.node);
        channels(f, out);
        if (Val t = f.at("bump_texture"))
            out.textures[hostsim::kChannelBump] = textureStack(t, 1, false);
        if (Val t = f.at("textures"))
            members(t, "\"textures\" must map channels to lists of layers",
                    [&](Val layers, const std::string &key) {
                        std::vector<std::string> names;
                        const Word<int> *found = nullptr;
                        for (const Word<int> &w : kTextureChannels) {
                            if (key == w.name) found = &w;
                            names.push_back(w.name);
                        }
                        if (!found) {
                            std::string slip = nearest(key, names);
                            fail(layers, "unknown texture channel \"" + key + "\" (" +
                                             (slip.empty() ? joined(names)
                                                           : "did you mean \"" + slip + "\"?") +
                                             ")");
                        }
                        const int c = found->value;
                        // Only the color channel takes three components per layer value; the
                        // others are single numbers, and a list in them is refused.
                        out.textures[c] =
                            textureStack(layers, c == hostsim::kChannelColor ? 3 : 1, false);
                    });
        if (Val sm = f.at("smoothing")) {
            // Marked here and not in channels() because the key takes two forms. The one bit
            // stands for both the toggle and the angle.
            out.given.set(static_cast<std::size_t>(ChannelKey::Smoothing));
            smoothing(sm, out.channels);
        }
        if (Val sh = f.at("shader")) shader(sh, out);
        f.done();
    }

    // The host's channels a surface gives, each marked as given.
    void channels(Fields &f, SurfaceDef &out) const
    {
        hostsim::RenderChannels &c = out.channels;
        // Takes the result of each read, so a bit is set or cleared to match whether the key was
        // given. The bits are needed because a value equal to the default could not otherwise be
        // told from one left out.
        auto given = [&](ChannelKey k, bool was) {
            out.given.set(static_cast<std::size_t>(k), was);
        };
        Vec3 color;
        // Read into a temporary because the reader fills a Vec3, while the host's channels hold a
        // color as a plain array.
        if (f.get("color", color, kNotNegative)) {
            std::copy(color.begin(), color.end(), c.color);
            given(ChannelKey::Color, true);
        }
        given(ChannelKey::Diffuse, f.get("diffuse", c.diffuse, {0, 1e6}));
        given(ChannelKey::Specularity, f.get("specularity", c.specular, {0, 1e6}));
        given(ChannelKey::Glossiness, f.get("glossiness", c.glossiness, {0, 1}));
        given(ChannelKey::Luminosity, f.get("luminosity", c.luminosity, {0, 1e6}));
        given(ChannelKey::Reflection, f.get("reflection", c.reflection, {0, 1e6}));
        given(ChannelKey::Transparency, f.get("transparency", c.transparency, {0, 1}));
        given(ChannelKey::RefractionIndex, f.get("refraction_index", c.eta, {0.01, 100}));
        given(ChannelKey::Translucency, f.get("translucency", c.translucency, {0, 1e6}));
        given(ChannelKey::ColorHighlights, f.get("color_highlights", c.colorHL, {0, 1}));
        given(ChannelKey::ColorFilter, f.get("color_filter", c.colorFL, {0, 1}));
        given(ChannelKey::Bump, f.get("bump", c.bump));
        given(ChannelKey::DoubleSided, f.get("double_sided", c.doubleSided));
    }

    // true smooths across every edge; an angle in degrees only across edges whose faces
    // meet within it, as a host surface's smoothing threshold.
    void smoothing(Val sm, hostsim::RenderChannels &c) const
    {
        if (sm->is_boolean()) {
            // A toggle leaves the angle as it was.
            c.smoothing = sm->get<bool>();
            return;
        }
        if (!sm->is_number())
            fail(sm, std::string("\"smoothing\" must be true, false or an angle in degrees, not ") +
                         typeName(*sm));
        read(sm, c.smoothingAngle, "\"smoothing\"", {0, 180});
        // An angle of 0 turns smoothing off, the same as false; 30 stores the angle and turns it
        // on.
        c.smoothing = c.smoothingAngle > 0;
    }

    // Settings by the panel's keys or labels: the panel says which exist and what they take.
    void shader(Val v, SurfaceDef &out) const
    {
        out.hasShader = true;
        out.shaderLine = lines.keyLine(v.node);
        members(v,
                std::string("\"shader\" must be an object of settings by key, not ") + typeName(*v),
                [&](Val sv, const std::string &key) {
                    // A word kept for the reader itself, so a panel setting of that name cannot be
                    // reached from a scene. It names a file relative to the scene, and an empty
                    // name is refused because it would resolve to the scene's folder.
                    if (key == "stored") {
                        if (!sv->is_string() || sv->get<std::string>().empty())
                            fail(sv, "\"stored\" must name a file of stored settings");
                        out.storedSettings = resolved(sv->get<std::string>(), file);
                        out.storedLine = lines.keyLine(sv.node);
                        return;
                    }
                    SettingDef &set = out.shader.emplace_back();
                    set.key = key;
                    set.line = lines.keyLine(sv.node);
                    // The type of the JSON value alone decides the kind: true is a toggle, "soft"
                    // a choice, and anything else is read by param(), which refuses null. Whether
                    // the key exists is not tested here, so its line is kept for later messages.
                    if (sv->is_boolean())
                        set.kind = SettingDef::Toggle, set.toggle = sv->get<bool>();
                    else if (sv->is_string())
                        set.kind = SettingDef::Choice, set.choice = sv->get<std::string>();
                    else
                        set.param = param(sv, "setting \"" + key + "\"");
                });
    }

    // -- meshes, lights and objects --

    MeshDef mesh(Val v) const
    {
        MeshDef m;
        Fields f(*this, v, "a mesh");
        Val type =
            f.need("type", "a mesh needs \"type\" (plane, box, sphere, torus, obj, lwo, gltf)");
        const Word<bool> &kind = choice(type, "a mesh's type", "mesh type", kMeshTypes);
        m.type = kind.name;
        bool fromFile = kind.value, round = m.type == "sphere" || m.type == "torus";
        f.what = (fromFile ? "an " : "a ") + m.type + " mesh";
        // Types without a size never ask for the key, so "size" on a sphere or a mesh file ends as
        // an unknown key. Segments, radius and the file keys below work the same way.
        if (Val size = round || fromFile ? Val{} : f.at("size")) {
            if (m.type == "plane" && size->is_array() && size->size() == 2)
                m.size = {get<double>(item(size, 0), "a plane's size"), 0,
                          get<double>(item(size, 1), "a plane's size")};
            else
                m.size = vec3OrNumber(size, "a mesh's size");
            for (int i = 0; i < 3; ++i)
                if (m.size[i] < 0 || (m.size[i] == 0 && !(m.type == "plane" && i == 1)))
                    fail(size, "a mesh's size must be above 0");
                else if (m.size[i] > 1e9)  // points are single-precision floats
                    fail(size, "a mesh's size must be at most 1e9");
        }
        // Set before the key is read, so these stand for a sphere or torus that gives no segments.
        if (round) m.segments = {32, 16};
        if (Val seg = fromFile ? Val{} : f.at("segments")) {
            // A single number serves both directions. A list of any other length falls through to
            // the whole-number read, which refuses it.
            bool two = seg->is_array() && seg->size() == 2;
            m.segments = {get<int>(two ? item(seg, 0) : seg, "segments", {1, 512}),
                          get<int>(two ? item(seg, 1) : seg, "segments", {1, 512})};
            // Fewer would not enclose a volume: "segments": 2 on a sphere becomes {2, 2} and is
            // refused for the first count, while {3, 2} passes. A torus closes in both directions
            // and needs 3 in the second as well.
            if (round && (m.segments[0] < 3 || m.segments[1] < 2))
                fail(seg, "a " + m.type + " needs at least 3 by 2 segments");
            if (m.type == "torus" && m.segments[1] < 3)
                fail(seg, "a torus needs at least 3 by 3 segments");
        }
        if (round) f.get("radius", m.radius, "a radius", {1e-9, 1e9});
        if (m.type == "torus") f.get("minor_radius", m.minorRadius, "a radius", {1e-9, 1e9});
        if (fromFile) {
            Val fv = f.need("file", "an " + m.type + " mesh needs \"file\"");
            std::string given = get<std::string>(fv, "a mesh file");
            if (!meshFileExtensionFits(m.type, given))
                fail(fv, "mesh file \"" + given + "\" is not named as an " + m.type + " file is");
            m.file = resolved(given, file);
            struct stat st;
            // Asks only whether the path can be reached, so a wrong name is reported at its line
            // now; the contents are not looked at here.
            if (::stat(m.file.c_str(), &st) != 0)
                fail(fv, "mesh file \"" + given + "\" cannot be opened (looked for " + m.file +
                             "): " + std::strerror(errno));
        }
        // Only a LightWave object has subpatches; the key elsewhere is refused as unknown.
        if (m.type == "lwo")
            f.get("subpatch_level", m.subpatchLevel, "\"subpatch_level\"",
                  {0, hostsim::lwo::kMaxSubpatchLevel});
        f.done();
        return m;
    }

    LightDef light(Val v, std::size_t index) const
    {
        LightDef l;
        Fields f(*this, v, "a light");
        f.get("name", l.name, "a light's name");
        // Counts from 1: the first light without a name becomes "Light1". An empty name is treated
        // like a missing one, so objects have something to list under "exclude".
        if (l.name.empty()) l.name = "Light" + std::to_string(index + 1);
        f.choice("type", kLightTypes, l.type, "light type");
        f.get("color", l.color, "a light's color", kNotNegative);
        f.get("intensity", l.intensity, "a light's intensity");
        f.get("shadows", l.shadows);
        f.get("cone", l.cone, "a spot's cone angle", {0.01, 179});
        f.get("edge", l.edge, "a spot's soft edge", {0, 179});
        f.get("range", l.range, "a light's range", {0, 1e12});
        if (Val flags = f.at("flags"))
            items(flags, "a light's flags must be a list of flag names",
                  [&](Val flag, std::size_t) {
                      // Flags are gathered by bitwise or, so their order does not matter and a
                      // repeated name changes nothing.
                      l.flags |= choice(flag, "a light flag", "light flag", kLightFlags).value;
                  });
        transform(f, l.transform, false, true);
        f.done();
        return l;
    }

    // Runs after the lights and surfaces are stored, since it checks names against both. The
    // members are fetched first, done() then refuses unknown keys, and only afterwards are the
    // names looked up.
    ObjectDef object(Val v, std::size_t index, GeometryBudget &budget) const
    {
        ObjectDef o;
        o.line = lines.line(v.node);
        Fields f(*this, v, "an object");
        f.get("name", o.name, "an object's name");
        if (o.name.empty()) o.name = "Object" + std::to_string(index + 1);
        // The mesh comes early because its type decides how the surface keys are treated below.
        o.mesh = mesh(f.need("mesh", "an object needs \"mesh\""));
        Val surface = f.at("surface"), groups = f.at("surfaces"), exclude = f.at("exclude");
        if (Val maps = f.at("weight_maps")) o.weightMaps = weightMaps(maps);
        transform(f, o.transform, true, false);
        f.done();  // a slip in a key is said before what it leaves undefined
        bool fromFile = isMeshFileType(o.mesh.type);
        if (surface)
            o.surface = get<std::string>(surface, "an object's surface");
        else if (fromFile)
            o.surface.clear();  // the file's own names, mapped
        auto known = [&](const std::string &name, Val at) {
            if (!s.surface(name))
                fail(at, "surface \"" + name + "\" is not defined under \"surfaces\"");
        };
        // A built-in mesh always needs a defined surface, even where only the default name
        // applies; the refusal then points at the object, as there is no key to point at. A mesh
        // file without "surface" is not checked here.
        if (surface || !fromFile) known(o.surface, surface ? surface : v);
        // Built-in meshes are counted before anything is built.
        budget.take(file, o.line, o.mesh.points(), o.mesh.polygons(), o.mesh.triangles());
        if (groups) {
            // Only an object is refused with this message; a value of another type goes on to
            // members(), which says what the key must hold.
            if (groups->is_object() && !fromFile)
                failKey(groups,
                        "\"surfaces\" maps a mesh file's surfaces; a built-in mesh has one "
                        "\"surface\"");
            members(groups, "\"surfaces\" must map the mesh file's surfaces to surface names",
                    [&](Val g, const std::string &key) {
                        // Stores the name and checks it in one step, so a name that is not defined
                        // is reported at the line of that entry.
                        known(o.groupSurfaces[key] = get<std::string>(g, "a group's surface"), g);
                    });
        }
        if (exclude)
            items(exclude, "\"exclude\" must be a list of light names", [&](Val e, std::size_t) {
                const std::string &name =
                    o.exclude.emplace_back(get<std::string>(e, "a light name"));
                // Checked against the lights already read, so a misspelt name is refused instead
                // of excluding nothing.
                if (std::none_of(s.lights.begin(), s.lights.end(),
                                 [&](const LightDef &l) { return l.name == name; }))
                    fail(e, "no light is named \"" + name + "\"");
            });
        return o;
    }

    // -- the scene's top level --

    // The scene's own keys first, so that a slip among them is the first thing said;
    // then its lists, each of which may name what an earlier one defines.
    void scene(Val top) const
    {
        Fields f(*this, top, "the scene");
        // Chosen before any other key is asked for, because a scene on a base takes a different
        // set of keys and calls done() itself.
        if (Val base = f.at("base")) return onBase(f, base);
        if (Val v = f.at("image")) image(v);
        f.get("frame", s.frame, "the frame", {-1000000, 1000000});
        f.get("fps", s.fps, "frames per second", {0.001, 10000});
        f.get("background", s.background, "the background", kNotNegative);
        f.get("radiosity", s.radiosity);
        if (Val v = f.at("ambient")) ambient(v);
        camera(f.need("camera", "the scene needs a \"camera\""));
        // Only fetched here, which marks them as read for done(); their contents are read below.
        Val lights = f.at("lights"), imageFiles = f.at("images"), surfaces = f.at("surfaces"),
            objects = f.at("objects");
        f.done();
        if (lights)
            items(lights, "\"lights\" must be a list",
                  [&](Val l, std::size_t i) { s.lights.push_back(light(l, i)); });
        // Images come before surfaces, whose image layers look their names up, and surfaces and
        // lights before objects. Moving one of these reads later would refuse valid names as
        // undefined.
        if (imageFiles) images(imageFiles);
        if (surfaces)
            members(surfaces, "\"surfaces\" must be an object of surfaces by name",
                    [&](Val sv, const std::string &name) {
                        surface(sv, name, s.surfaces.emplace_back());
                    });
        // One budget for the whole list, so its limits apply to the objects together and not to
        // each alone.
        GeometryBudget budget;
        if (objects)
            items(objects, "\"objects\" must be a list",
                  [&](Val o, std::size_t i) { s.objects.push_back(object(o, i, budget)); });
    }

    // A LightWave scene as the base: its items, camera, lights and frames, with this
    // file's image, frame and surfaces laid over them.
    void onBase(Fields &f, Val base) const
    {
        std::string path = resolved(get<std::string>(base, "the base scene"), file);
        std::string content;
        if (Val c = f.at("content"))
            content = resolved(get<std::string>(c, "the content folder"), file);
        SceneDef made = readLightWaveScene(path, content);
        made.file = s.file;
        // Replaces the whole scene, so it must come before the image, frame and surfaces are read
        // or it would wipe them out. The file name is carried over first, so that the scene still
        // names this file and not the base.
        s = std::move(made);
        f.what = "a scene with a \"base\"";
        if (Val v = f.at("image")) image(v);
        f.get("frame", s.frame, "the frame", {-1000000, 1000000});
        Val surfaces = f.at("surfaces");
        f.done();
        if (surfaces)
            members(surfaces, "\"surfaces\" must be an object of surfaces by name",
                    [&](Val sv, const std::string &name) {
                        // Appended after whatever surfaces the base brought, so the base's entries
                        // keep their places. Image layers in them are checked against the images
                        // the base holds.
                        surface(sv, name, s.surfaces.emplace_back());
                    });
    }

    void image(Val v) const
    {
        Fields g(*this, v, "\"image\"");
        g.get("width", s.width, "the image width", {1, 16384});
        g.get("height", s.height, "the image height", {1, 16384});
        g.get("samples", s.samples, "samples per pixel", {1, 1024});
        g.done();
    }

    void ambient(Val v) const
    {
        Fields g(*this, v, "\"ambient\"");
        g.get("color", s.ambient, "the ambient color", kNotNegative);
        g.get("intensity", s.ambientIntensity, "the ambient intensity", {0, 1e6});
        g.done();
    }

    void camera(Val v) const
    {
        Fields g(*this, v, "the camera");
        // Must come before done(), which would otherwise refuse "position", "rotation" and
        // "target". With `scale` false, a camera with "scale" is refused.
        transform(g, s.camera, false, true);
        g.get("fov", s.fov, "the field of view (degrees)", {1, 170});
        g.done();
    }

    // The scene's images by name, each a file beside the scene, or {"file", "colorspace"}
    // where the file does not hold what its format usually does.
    void images(Val v) const
    {
        members(v, "\"images\" must be an object of image files by image name",
                [&](Val iv, const std::string &name) {
                    ImageDef def{name, {}, lines.keyLine(iv.node), std::nullopt};
                    Val fileVal = iv;
                    if (iv->is_object()) {
                        Fields f(*this, iv, "image \"" + name + "\"");
                        fileVal = f.need("file", "image \"" + name + "\" needs a \"file\"");
                        // Holds no value until choice() returns true, so it is copied only then.
                        // Without the key the image's colorspace stays empty, which is different
                        // from naming one.
                        ColorSpace space;
                        if (f.choice("colorspace", kColorSpaces, space, "colour space"))
                            def.colorSpace = space;
                        f.done();
                    }
                    std::string given = get<std::string>(fileVal, "an image's file");
                    // Tested before resolving, because an empty name would resolve to the scene's
                    // folder.
                    if (given.empty()) fail(fileVal, "an image needs a file name");
                    def.file = resolved(given, file);
                    s.images.push_back(std::move(def));
                });
    }
};

// nlohmann's message from `from` on, without its own prefix ("[json.exception...] ").
std::string parseReason(const std::string &what, const char *from)
{
    auto at = what.find(from);
    return at == std::string::npos ? what : what.substr(at + (from[0] == ']' ? 2 : 0));
}

}  // namespace

SceneDef readSceneText(const std::string &text, const std::string &path)
{
    if (text.size() > SceneLimits::kFileBytes)
        throw SceneError(
            path, 0,
            "the scene is larger than " + std::to_string(SceneLimits::kFileBytes >> 20) + " MiB");
    // Scanned before parsing, so the limits on depth, key and text length hold before a tree is
    // built. Repeated keys must be caught here too, since the parsed object has room for only one
    // value per key and no longer shows the other.
    LineMap lines(text, path);
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error &e) {
        // nlohmann gives the byte at which it stopped; say which line that is.
        std::size_t at = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
        throw SceneError(path,
                         1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')),
                         "not valid JSON: " + parseReason(e.what(), "syntax error"));
    } catch (const json::exception &e) {
        throw SceneError(path, 0, "not valid JSON: " + parseReason(e.what(), "] "));
    }
    SceneDef s;
    s.file = path;
    // The reader only borrows the path, the map and the scene, and its Vals point into `root`; all
    // of them live in this call until reading is finished.
    SceneReader r{{path, lines}, s};
    // Node 0 is the first value the scan met, which is the root of any text the parser has
    // accepted.
    Val top{&root, 0};
    r.scene(top);
    return s;
}

SceneDef readSceneFile(const std::string &path)
{
    // The same limit is given to the file read, so an oversized file is stopped there and not only
    // after its text is in memory.
    return readSceneText(readBoundedFile(path, SceneLimits::kFileBytes, "scene file"), path);
}

// Starts from a copy and overwrites only what the entry gave. With a diffuse of 0.8 in `start` and
// an entry that gives only "specularity": 0.5, the result keeps 0.8 and takes 0.5. The entry's
// other channels hold mere defaults, so copying them without testing the bits would undo the start
// values.
hostsim::RenderChannels layChannels(const hostsim::RenderChannels &start, const SurfaceDef &entry)
{
    hostsim::RenderChannels out = start;
    const hostsim::RenderChannels &in = entry.channels;
    // The member is a pointer to member and its type is left open, so the same helper serves
    // numbers and toggles. A channel added to ChannelKey needs a call of its own below, or its
    // given value is dropped here.
    auto lay = [&](ChannelKey k, auto member) {
        if (entry.given.test(static_cast<std::size_t>(k))) out.*member = in.*member;
    };
    // The color is an array, which cannot be assigned through a member pointer, so it is copied by
    // hand.
    if (entry.given.test(static_cast<std::size_t>(ChannelKey::Color)))
        std::copy(in.color, in.color + 3, out.color);
    using C = hostsim::RenderChannels;
    lay(ChannelKey::Diffuse, &C::diffuse);
    lay(ChannelKey::Specularity, &C::specular);
    lay(ChannelKey::Glossiness, &C::glossiness);
    lay(ChannelKey::Luminosity, &C::luminosity);
    lay(ChannelKey::Reflection, &C::reflection);
    lay(ChannelKey::Transparency, &C::transparency);
    lay(ChannelKey::RefractionIndex, &C::eta);
    lay(ChannelKey::Translucency, &C::translucency);
    lay(ChannelKey::ColorHighlights, &C::colorHL);
    lay(ChannelKey::ColorFilter, &C::colorFL);
    lay(ChannelKey::Bump, &C::bump);
    // One key carries two fields, and both must move together: the toggle alone would pair the
    // entry's choice with the start's angle.
    lay(ChannelKey::Smoothing, &C::smoothing);
    lay(ChannelKey::Smoothing, &C::smoothingAngle);
    lay(ChannelKey::DoubleSided, &C::doubleSided);
    return out;
}

}  // namespace preview
