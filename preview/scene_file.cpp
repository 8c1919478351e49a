/*
 * Turns the JSON text of a scene into a SceneDef, or throws a SceneError that names the file and
 * the line at fault. The raw text is first checked against limits, then parsed, then walked once
 * more to learn the line of each value, because the reader needs positions that it does not take
 * from the parsed tree. The reader goes through that tree with slash-separated paths, which the
 * line map turns into line numbers when something is wrong. Lights and surfaces are read before
 * the objects that refer to them by name. Absent optional keys leave the defaults of the
 * definition structs in place.
 */
#include "scene_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "meshes.h"

#include <sys/stat.h>

namespace preview {

using nlohmann::json;

// Lines count from 1. Only newlines before the offset are counted, so a newline belongs to the
// line it ends; an offset past the end counts the whole text.
int lineOfOffset(const std::string &text, std::size_t offset)
{
    int line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

// --- limits checked on the raw text -------------------------------------------------------

void checkJsonText(const std::string &text, const std::string &file)
{
    // Scans the bytes without building a tree, so a text beyond the limits is stopped before the
    // parser allocates for it. This is no check of the grammar: malformed text that keeps to the
    // limits goes on to the parser, which reports it.
    const std::size_t n = text.size();
    int line = 1, depth = 0;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '{' || c == '[') {
            // Objects and lists count alike, and a depth equal to the limit is still allowed; the
            // error comes at the first bracket beyond it.
            if (++depth > SceneLimits::kDepth)
                throw SceneError(file, line, "nested more than " + std::to_string(SceneLimits::kDepth) +
                                                 " deep");
        } else if (c == '}' || c == ']') {
            // A stray closing bracket must not take the depth below zero, or later nesting would
            // be undercounted. The bracket itself is left for the parser to report.
            if (depth > 0) --depth;
        } else if (c == '"') {
            // The error names the line where the string begins, even if the scan has passed
            // newlines by the time its length is known.
            int startLine = line;
            std::size_t start = ++i;
            while (i < n && text[i] != '"') {
                if (text[i] == '\n') ++line;  // invalid in JSON; the parser says so
                // Stepping over the byte after a backslash keeps an escaped quote from ending the
                // string early.
                if (text[i] == '\\' && i + 1 < n) ++i;
                ++i;
            }
            // The length is in bytes as written, so an escape such as \n counts two. i is left on
            // the closing quote, and the outer loop's own step passes it.
            std::size_t length = i - start;
            std::size_t after = i + 1;
            while (after < n && isSpace(text[after])) ++after;
            // A key is told from a text by the colon after it, with blanks allowed between. The
            // two have separate limits, so this must be known before the length is judged.
            bool key = after < n && text[after] == ':';
            std::size_t limit = key ? SceneLimits::kKeyBytes : SceneLimits::kStringBytes;
            if (length > limit)
                throw SceneError(file, startLine, std::string(key ? "a key" : "a text") + " longer than " +
                                                      std::to_string(limit) + " bytes");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // Gathers the characters a number may contain, in whatever order they come. Digits
            // inside strings do not start a number, because the branch above skips strings whole.
            std::size_t start = i;
            while (i + 1 < n && (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '.' ||
                                 text[i + 1] == 'e' || text[i + 1] == 'E' || text[i + 1] == '+' ||
                                 text[i + 1] == '-'))
                ++i;
            std::string token = text.substr(start, i - start + 1);
            errno = 0;
            // strtod returns infinity for a number beyond a double's range, such as 1e999 or
            // -1e999, and that is what the test looks for. A number too small for a double comes
            // out as zero or close to it and passes.
            double v = std::strtod(token.c_str(), nullptr);
            if (std::isinf(v)) {
                // The digits can run on for long, so the message shows the first 40 characters.
                if (token.size() > 40) token = token.substr(0, 40) + "...";
                throw SceneError(file, line, "the number " + token + " is too large");
            }
        }
    }
}

// --- line numbers of a JSON text that nlohmann has already accepted ---------------------

LineMap::LineMap(const std::string &text)
{
    // One frame per open container: its node, whether it is an object, the next index.
    struct Open {
        int node;
        bool object;
        int next;
    };
    // Open containers are kept on this stack instead of by recursion. For {"a": [1, 2]} the nodes
    // come out as 0 for the root, 1 for /a, 2 for /a/0 and 3 for /a/1. The grammar is not checked
    // again, so the text must already have been accepted by the parser.
    std::vector<Open> open;
    const std::size_t n = text.size();
    std::size_t i = 0;
    int line = 1;
    // Line breaks are counted here and nowhere else in the walk. That is enough, because valid
    // JSON has no raw newline inside a string, a number or a word.
    auto skip = [&] {
        while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) {
            if (text[i] == '\n') ++line;
            ++i;
        }
    };
    // A string's text as the parser decodes it for the simple escapes; \u escapes are
    // kept as written (a key spelt so finds the enclosing line).
    auto string = [&] {
        // On entry i is on the opening quote, on return just past the closing one. Keys must come
        // out as the parser decodes them, since the reader builds its paths from the parser's
        // keys; an escaped quote, slash or backslash stands for itself.
        std::string out;
        ++i;
        while (i < n && text[i] != '"') {
            if (text[i] == '\\' && i + 1 < n) {
                char e = text[i + 1];
                if (e == 'u') {
                    out += text.substr(i, 6);
                    i += 6;
                    continue;
                }
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
                i += 2;
                continue;
            }
            out += text[i++];
        }
        ++i;
        return out;
    };
    // A node's id is its place in nodes_. The root has parent -1 and gets no entry in children_,
    // which is why find() starts at node 0 instead of looking the root up.
    auto begin = [&](int parent, std::string key, int keyLine) {
        int id = static_cast<int>(nodes_.size());
        nodes_.push_back({line, keyLine});
        if (parent >= 0) children_.emplace(std::make_pair(parent, std::move(key)), id);
        return id;
    };
    // The value at i, a child of the innermost open container (or the root).
    auto value = [&](std::string key, int keyLine) {
        // Blanks go first, so that `line` is the line of the value itself, which can be below the
        // line of its key.
        skip();
        if (i >= n) return;
        int parent = open.empty() ? -1 : open.back().node;
        int id = begin(parent, std::move(key), keyLine);
        char c = text[i];
        if (c == '{' || c == '[') {
            ++i;
            // Only the bracket is consumed here. The frame just pushed makes the loop below read
            // the members as children of this node.
            open.push_back({id, c == '{', 0});
        } else if (c == '"') {
            string();
        } else {
            while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != ',' &&
                   text[i] != ']' && text[i] != '}')
                ++i;
        }
    };
    value(std::string(), 1);
    while (!open.empty() && i < n) {
        skip();
        if (i >= n) break;
        char c = text[i];
        if (c == '}' || c == ']') {
            ++i;
            open.pop_back();
            continue;
        }
        if (c == ',') {
            ++i;
            continue;
        }
        Open &top = open.back();
        if (top.object) {
            // In an object the text stands at a key's quote here. The key's line is taken before
            // the key and the colon are passed, because the value may follow on a later line.
            int keyLine = line;
            std::string key = string();
            skip();
            if (i < n && text[i] == ':') ++i;
            value(std::move(key), keyLine);
        } else {
            // A list element has no key, so its own line serves as its key line. next is advanced
            // before value() runs, because value() may push onto `open`, after which `top` may no
            // longer be valid.
            value(std::to_string(top.next++), line);
        }
    }
}

int LineMap::find(const std::string &path, bool &exact) const
{
    // Returns the deepest node the path leads to, and `exact` tells whether that is the whole
    // path. For /camera/fov in a camera without "fov" it is the camera's node with exact false, so
    // an error about something absent still gets a line close by. The empty path is the root
    // itself, and -1 comes back only from a map without nodes.
    exact = true;
    if (nodes_.empty()) {
        exact = false;
        return -1;
    }
    int node = 0;
    std::size_t at = 0;
    while (at < path.size()) {
        // Paths are "/key/index/key"; each step is the text up to the next slash.
        std::size_t from = path[at] == '/' ? at + 1 : at;
        std::size_t to = path.find('/', from);
        if (to == std::string::npos) to = path.size();
        auto child = children_.find({node, path.substr(from, to - from)});
        if (child == children_.end()) {
            exact = false;
            return node;
        }
        node = child->second;
        // `at` is left on the next slash, which the following round steps over, or at the end of
        // the path, which stops the loop.
        at = to;
    }
    return node;
}

// The line on which the value starts. If the path is not fully found this is the line of the
// nearest enclosing value, and 1 if the map is empty.
int LineMap::line(const std::string &path) const
{
    bool exact;
    int node = find(path, exact);
    return node >= 0 ? nodes_[node].line : 1;
}

int LineMap::keyLine(const std::string &path) const
{
    bool exact;
    int node = find(path, exact);
    if (node < 0) return 1;
    // An inexact match is an enclosing container, not the member asked for. The line of that
    // container's value is then given, since its key has nothing to do with the error.
    return exact ? nodes_[node].keyLine : nodes_[node].line;
}

// --- the reader ---------------------------------------------------------------------------

namespace {

// The last slash is kept so that a name can be appended directly: "scenes/a.json" gives "scenes/".
// Without a slash the result is empty, and an appended name stays relative to the working
// directory.
std::string folderOf(const std::string &path)
{
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char *typeName(const json &v)
{
    // The library tells signed, unsigned and floating numbers apart. To someone writing a scene
    // they are one kind, so they share the default case.
    switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a toggle (true or false)";
    case json::value_t::string: return "text";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "a number";
    }
}

// Most methods take a value together with its path and throw at the first thing wrong, so what
// they return has passed their checks. `root` is a reference and must outlive the reader; it is
// kept so that a texture layer can look up image names elsewhere in the scene. `file` serves error
// messages and also gives the folder for relative file names.
struct Reader {
    std::string file;
    LineMap lines;
    const json &root;

    // For errors in a value; failKey below is for errors in the key, which can stand on an earlier
    // line. Neither returns, so code after a failed check can rely on what was checked.
    [[noreturn]] void fail(const std::string &path, const std::string &what) const
    {
        throw SceneError(file, lines.line(path), what);
    }
    [[noreturn]] void failKey(const std::string &path, const std::string &what) const
    {
        throw SceneError(file, lines.keyLine(path), what);
    }

    // Every member of an object must be one the reader knows.
    void keysOf(const json &obj, const std::string &path, const std::string &what,
                std::initializer_list<const char *> allowed) const
    {
        // This test lets callers go straight on to contains() and []. On a const json, [] requires
        // that the key exists, hence the contains() tests in the methods below.
        if (!obj.is_object()) fail(path, what + " must be an object, not " + typeName(obj));
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            bool ok = false;
            for (const char *a : allowed) ok = ok || it.key() == a;
            if (!ok) {
                std::string list;
                for (const char *a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
                // The path ends in the unknown key itself, so the error falls on that key's line
                // and not on the start of the object. The message lists the accepted keys, which
                // helps with a misspelling.
                failKey(path + "/" + it.key(),
                        "unknown key \"" + it.key() + "\" in " + what + " (known: " + list + ")");
            }
        }
    }

    double number(const json &v, const std::string &path, const std::string &what) const
    {
        // Whole numbers are accepted and converted to double. The type is tested first because
        // get<double>() would also accept a boolean.
        if (!v.is_number()) fail(path, what + " must be a number, not " + typeName(v));
        double d = v.get<double>();
        if (!std::isfinite(d)) fail(path, what + " must be finite");
        return d;
    }
    double number(const json &v, const std::string &path, const std::string &what, double lo,
                  double hi) const
    {
        double d = number(v, path, what);
        // Both ends belong to the range, so an opacity of 0 or 1 passes. NaN cannot slip between
        // the two comparisons, as the call above has already refused it.
        if (d < lo || d > hi) {
            std::ostringstream os;
            os << what << " must lie between " << lo << " and " << hi << ", not " << d;
            fail(path, os.str());
        }
        return d;
    }
    int integer(const json &v, const std::string &path, const std::string &what, int lo, int hi) const
    {
        // 2.0 is refused although its value is whole, because the parser stores it as a floating
        // number. A whole number too long for 64 bits is stored the same way and is refused too.
        if (!v.is_number_integer())
            fail(path, what + " must be a whole number, not " + (v.is_number() ? v.dump() : typeName(v)));
        // Compared in the type the number was read as: never wrapped or truncated.
        bool inRange;
        // The parser stores 5 as unsigned and -5 as signed. Cast to unsigned, a lower bound of
        // -1000000 would become 18446744073708551616 and 5 would seem too small, so a bound of
        // zero or less is settled without the cast. hi is cast as well and must not be negative.
        if (v.is_number_unsigned()) {
            unsigned long long u = v.get<unsigned long long>();
            inRange = u <= static_cast<unsigned long long>(hi) && (lo <= 0 || u >= static_cast<unsigned long long>(lo));
        } else {
            long long n = v.get<long long>();
            inRange = n >= lo && n <= hi;
        }
        if (!inRange)
            fail(path, what + " must lie between " + std::to_string(lo) + " and " + std::to_string(hi) +
                           ", not " + v.dump());
        return static_cast<int>(v.get<long long>());
    }
    bool boolean(const json &v, const std::string &path, const std::string &what) const
    {
        if (!v.is_boolean()) fail(path, what + " must be true or false, not " + typeName(v));
        return v.get<bool>();
    }
    std::string text(const json &v, const std::string &path, const std::string &what) const
    {
        if (!v.is_string()) fail(path, what + " must be text, not " + typeName(v));
        return v.get<std::string>();
    }
    std::array<double, 3> vec3(const json &v, const std::string &path, const std::string &what) const
    {
        if (!v.is_array() || v.size() != 3)
            fail(path, what + " must be a list of three numbers, not " + typeName(v));
        std::array<double, 3> out;
        // Each component gets a path of its own, so in a list spread over several lines the error
        // names the line of the component at fault.
        for (int i = 0; i < 3; ++i) out[i] = number(v[i], path + "/" + std::to_string(i), what);
        return out;
    }
    // A number stands for three equal components.
    std::array<double, 3> vec3OrNumber(const json &v, const std::string &path, const std::string &what) const
    {
        if (v.is_number()) {
            double d = number(v, path, what);
            return {d, d, d};
        }
        return vec3(v, path, what);
    }
    std::array<double, 3> color(const json &v, const std::string &path, const std::string &what) const
    {
        // There is no upper limit: components above 1 pass. The sign is tested per component, so
        // that the line reported is that of the negative one.
        auto c = vec3(v, path, what);
        for (int i = 0; i < 3; ++i)
            if (c[i] < 0) fail(path + "/" + std::to_string(i), what + " must not be negative");
        return c;
    }

    KeyedDef keyed(const json &v, const std::string &path, const std::string &what, double unit) const
    {
        // Takes either a plain [x, y, z] or an object with "keys". `unit` multiplies the values
        // and not the frames. `value` is filled in both forms: with keys it is a copy of the first
        // key's value, so [[0, [1, 2, 3]], [10, [4, 5, 6]]] gives {1, 2, 3} at a unit of 1.
        KeyedDef k;
        if (v.is_object()) {
            keysOf(v, path, what, {"keys"});
            if (!v.contains("keys")) fail(path, what + " as an object needs \"keys\"");
            const json &keys = v["keys"];
            std::string kp = path + "/keys";
            if (!keys.is_array() || keys.empty())
                fail(kp, what + " keys must be a list of [frame, [x, y, z]] pairs");
            for (std::size_t i = 0; i < keys.size(); ++i) {
                std::string ip = kp + "/" + std::to_string(i);
                const json &key = keys[i];
                if (!key.is_array() || key.size() != 2)
                    fail(ip, what + " key must be [frame, [x, y, z]], not " + std::string(typeName(key)));
                double frame = number(key[0], ip + "/0", "a key's frame");
                auto value = vec3(key[1], ip + "/1", what);
                for (double &x : value) x *= unit;
                // Frames must rise strictly, so a second key on the same frame is refused as well.
                // Keys are compared as they arrive and are not sorted.
                if (!k.keys.empty() && frame <= k.keys.back().first)
                    fail(ip, what + " keys must be in increasing frame order");
                k.keys.push_back({frame, value});
            }
            k.value = k.keys.front().second;
            return k;
        }
        k.value = vec3(v, path, what);
        for (double &x : k.value) x *= unit;
        return k;
    }

    void transform(const json &obj, const std::string &path, TransformDef &t, bool allowTarget) const
    {
        // Parts that are absent keep what t already holds. The camera and the lights pass
        // allowTarget; objects do not, and their key list has no "target", so one given there is
        // refused before this runs.
        if (obj.contains("position")) t.position = keyed(obj["position"], path + "/position", "position", 1.0);
        if (obj.contains("rotation")) t.rotation = keyed(obj["rotation"], path + "/rotation", "rotation", 1.0);
        if (obj.contains("scale")) t.scale = keyed(obj["scale"], path + "/scale", "scale", 1.0);
        if (allowTarget && obj.contains("target")) {
            // A target and a rotation are two ways to give one direction, and neither is made to
            // win over the other. Without "rotation", t.rotation keeps its default while hasTarget
            // is set.
            if (obj.contains("rotation"))
                fail(path + "/target", "give either \"target\" or \"rotation\", not both");
            t.hasTarget = true;
            t.target = vec3(obj["target"], path + "/target", "target");
        }
    }

    // A layer of a texture. `autoSize` tells whether the layer may ask for automatic
    // size: only a shader parameter's texture has an owner that answers.
    TextureLayerDef layer(const json &v, const std::string &path, int components, bool autoSize) const
    {
        // `components` is 3 for the texture of a shader setting and 1 for a bump texture. It
        // decides whether "a" and "b" may be colors.
        TextureLayerDef l;
        l.line = lines.line(path);
        if (!v.is_object()) fail(path, std::string("a texture layer must be an object, not ") + typeName(v));
        if (!v.contains("kind"))
            fail(path, "a texture layer needs \"kind\" (constant, checker, ramp, rings, image, gradient)");
        std::string kind = text(v["kind"], path + "/kind", "a layer's kind");
        // Gradients have their own set of keys and branch off before the lists below are applied,
        // which would refuse "input", "item" and "keys".
        if (kind == "gradient") return gradientLayer(v, path, components);
        if (kind == "image") {
            // The lists are separate so that "a" and "b" in an image layer, or "image" and
            // "projection" in a checker, are reported as unknown instead of being ignored.
            keysOf(v, path, "an image layer",
                   {"kind", "image", "projection", "center", "size", "axis", "opacity", "coordinates"});
        } else {
            keysOf(v, path, "a texture layer",
                   {"kind", "a", "b", "center", "size", "axis", "opacity", "coordinates"});
        }
        if (kind == "constant") l.kind = hostsim::LayerKind::Constant;
        else if (kind == "checker") l.kind = hostsim::LayerKind::Checker;
        else if (kind == "ramp") l.kind = hostsim::LayerKind::Ramp;
        else if (kind == "rings") l.kind = hostsim::LayerKind::Rings;
        else if (kind == "image") l.kind = hostsim::LayerKind::Image;
        else fail(path + "/kind", "unknown layer kind \"" + kind + "\" (constant, checker, ramp, rings, image, gradient)");
        // An absent key leaves the layer's default. A single number fills the three components, so
        // 0.5 is stored as {0.5, 0.5, 0.5}; with `components` at 1 a list is refused.
        auto value = [&](const char *key, std::array<double, 3> &out) {
            if (!v.contains(key)) return;
            std::string p = path + "/" + key;
            if (components == 3) out = vec3OrNumber(v[key], p, std::string("layer value \"") + key + "\"");
            else {
                double d = number(v[key], p, std::string("layer value \"") + key + "\"");
                out = {d, d, d};
            }
        };
        value("a", l.a);
        value("b", l.b);
        if (l.kind == hostsim::LayerKind::Image) {
            if (!v.contains("image")) fail(path, "an image layer needs \"image\", the name of one of the scene's \"images\"");
            l.image = text(v["image"], path + "/image", "a layer's image");
            // The name is looked up in the raw document, so the result does not depend on whether
            // the scene's images have been read yet.
            const json *images = root.contains("images") ? &root["images"] : nullptr;
            if (!images || !images->is_object() || !images->contains(l.image))
                fail(path + "/image", "no image is named \"" + l.image + "\" under \"images\"");
            if (v.contains("projection")) {
                std::string pr = text(v["projection"], path + "/projection", "a layer's projection");
                if (pr == "planar") l.projection = hostsim::kProjectPlanar;
                else if (pr == "cubic") l.projection = hostsim::kProjectCubic;
                else fail(path + "/projection", "a layer's projection must be \"planar\" or \"cubic\", not \"" + pr + "\"");
            }
        }
        if (v.contains("center")) l.center = vec3(v["center"], path + "/center", "a layer's center");
        // The word "auto" has to be picked out before vec3OrNumber, which refuses text. Where it
        // is accepted, l.size keeps its default and only the autoSize flag is set.
        if (v.contains("size") && v["size"].is_string()) {
            std::string sz = v["size"].get<std::string>();
            if (sz != "auto") fail(path + "/size", "a layer's size must be a number, three numbers or \"auto\", not \"" + sz + "\"");
            if (!autoSize)
                fail(path + "/size", "\"auto\" asks the shader for the size: only a shader setting's texture can have it");
            l.autoSize = true;
        } else if (v.contains("size")) {
            l.size = vec3OrNumber(v["size"], path + "/size", "a layer's size");
            // The three components are tested after a single number has been spread, so a size of
            // 0 is refused in both forms.
            for (int i = 0; i < 3; ++i)
                if (!(l.size[i] > 0)) fail(path + "/size", "a layer's size must be above 0");
        }
        if (v.contains("axis")) {
            std::string a = text(v["axis"], path + "/axis", "a layer's axis");
            if (a == "x") l.axis = 0;
            else if (a == "y") l.axis = 1;
            else if (a == "z") l.axis = 2;
            else fail(path + "/axis", "a layer's axis must be \"x\", \"y\" or \"z\", not \"" + a + "\"");
        }
        if (v.contains("opacity")) l.opacity = number(v["opacity"], path + "/opacity", "a layer's opacity", 0, 1);
        // "object" is accepted and changes nothing, as does leaving the key out; only "world" sets
        // the flag.
        if (v.contains("coordinates")) {
            std::string c = text(v["coordinates"], path + "/coordinates", "a layer's coordinates");
            if (c == "world") l.world = true;
            else if (c != "object")
                fail(path + "/coordinates", "a layer's coordinates must be \"object\" or \"world\"");
        }
        return l;
    }

    // {"kind": "gradient", "input": NAME, "item": NAME, "keys": [[position, value], ...]}:
    // the names are checked against the host's list and the scene when it is built.
    TextureLayerDef gradientLayer(const json &v, const std::string &path, int components) const
    {
        keysOf(v, path, "a gradient layer", {"kind", "input", "item", "keys", "opacity"});
        TextureLayerDef l;
        l.gradient = true;
        if (!v.contains("input")) fail(path, "a gradient layer needs \"input\", the name of a gradient input");
        l.input = text(v["input"], path + "/input", "a gradient's input");
        // Kept with the layer because the name is checked later, when the line map is no longer at
        // hand.
        l.inputLine = lines.line(path + "/input");
        if (v.contains("item")) {
            l.item = text(v["item"], path + "/item", "a gradient's item");
            l.itemLine = lines.line(path + "/item");
        }
        if (!v.contains("keys") || !v["keys"].is_array() || v["keys"].empty())
            fail(path, "a gradient layer needs \"keys\": [[position, value], ...]");
        const json &keys = v["keys"];
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::string kp = path + "/keys/" + std::to_string(i);
            if (!keys[i].is_array() || keys[i].size() != 2) fail(kp, "a gradient key is [position, value]");
            double at = number(keys[i][0], kp + "/0", "a key's position");
            std::array<double, 3> value;
            if (components == 3) {
                value = vec3OrNumber(keys[i][1], kp + "/1", "a key's value");
            } else {
                double d = number(keys[i][1], kp + "/1", "a key's value");
                value = {d, d, d};
            }
            // Equal positions pass here, unlike the frames of an animation: 0, 0.5, 0.5, 1 is
            // accepted, while 0.5 followed by 0.4 is not.
            if (!l.keys.empty() && at < l.keys.back().first)
                fail(kp, "gradient keys go by increasing position");
            l.keys.push_back({at, value});
        }
        if (v.contains("opacity")) l.opacity = number(v["opacity"], path + "/opacity", "a layer's opacity", 0, 1);
        return l;
    }

    std::vector<WeightMapDef> weightMaps(const json &v, const std::string &path) const
    {
        if (!v.is_object()) fail(path, "\"weight_maps\" must map names to {\"along\", \"from\", \"to\"} or {\"values\"}");
        std::vector<WeightMapDef> out;
        for (auto it = v.begin(); it != v.end(); ++it) {
            std::string mp = path + "/" + it.key();
            const json &m = it.value();
            keysOf(m, mp, "a weight map", {"along", "from", "to", "values"});
            WeightMapDef w;
            // The member's key is the map's name, and the line kept is the key's. Maps come out in
            // the order in which the library iterates the object.
            w.name = it.key();
            w.line = lines.keyLine(mp);
            // The two sides are equal when both keys are given and when neither is, so one
            // comparison refuses both cases. It also guarantees that "values" exists in the else
            // branch below.
            if (m.contains("values") == m.contains("along"))
                fail(mp, "a weight map gives either \"values\" or \"along\" with \"from\" and \"to\"");
            if (m.contains("along")) {
                w.ramp = true;
                std::string a = text(m["along"], mp + "/along", "a weight map's axis");
                if (a == "x") w.axis = 0;
                else if (a == "y") w.axis = 1;
                else if (a == "z") w.axis = 2;
                else fail(mp + "/along", "a weight map runs along \"x\", \"y\" or \"z\", not \"" + a + "\"");
                if (m.contains("from")) w.from = number(m["from"], mp + "/from", "a weight map's start");
                if (m.contains("to")) w.to = number(m["to"], mp + "/to", "a weight map's end");
                // Compared after the defaults are in place, so a single end that happens to equal
                // the other's default is refused too.
                if (w.from == w.to) fail(mp, "a weight map's \"from\" and \"to\" must differ");
            } else {
                const json &vals = m["values"];
                if (!vals.is_array()) fail(mp + "/values", "\"values\" is a list with one number (or null) per point");
                // Positions in the list are point numbers. A null therefore keeps its place as an
                // empty entry; dropping it would shift the weights of the points after it.
                for (std::size_t i = 0; i < vals.size(); ++i) {
                    if (vals[i].is_null()) w.values.push_back(std::nullopt);
                    else w.values.push_back(static_cast<float>(number(vals[i], mp + "/values/" + std::to_string(i), "a weight")));
                }
            }
            out.push_back(std::move(w));
        }
        return out;
    }

    std::vector<TextureLayerDef> textureStack(const json &v, const std::string &path, int components,
                                               bool autoSize) const
    {
        // Layers keep the order of the list. An empty list is an error and does not count as
        // having no texture, for which the key is left out.
        if (!v.is_array() || v.empty()) fail(path, "a texture must be a list of layers");
        std::vector<TextureLayerDef> out;
        for (std::size_t i = 0; i < v.size(); ++i)
            out.push_back(layer(v[i], path + "/" + std::to_string(i), components, autoSize));
        return out;
    }

    // A key's shape: "tcb", "linear" or "step", or a TCB key's {"tension", "continuity",
    // "bias"} (each from -1 to 1).
    void keyShape(const json &v, const std::string &path, ParamKey &k) const
    {
        // A word sets the shape and leaves tension, continuity and bias at their defaults. The
        // object form implies TCB, and the values it leaves out keep their defaults as well.
        if (v.is_string()) {
            std::string s = v.get<std::string>();
            if (s == "tcb") k.shape = hostsim::SHAPE_TCB;
            else if (s == "linear") k.shape = hostsim::SHAPE_LINE;
            else if (s == "step") k.shape = hostsim::SHAPE_STEP;
            else fail(path, "unknown key shape \"" + s + "\" (tcb, linear, step)");
            return;
        }
        keysOf(v, path, "a key's shape", {"tension", "continuity", "bias"});
        k.shape = hostsim::SHAPE_TCB;
        if (v.contains("tension")) k.tension = number(v["tension"], path + "/tension", "a key's tension", -1, 1);
        if (v.contains("continuity"))
            k.continuity = number(v["continuity"], path + "/continuity", "a key's continuity", -1, 1);
        if (v.contains("bias")) k.bias = number(v["bias"], path + "/bias", "a key's bias", -1, 1);
    }

    ParamDef param(const json &v, const std::string &path, const std::string &what) const
    {
        // A setting is a number, a color, or an object combining "value", "keys" and "texture", of
        // which at least one must be there. A color sets components to 3; a number leaves it at
        // the default but is still stored as three equal values.
        ParamDef p;
        if (v.is_number()) {
            p.hasValue = true;
            double d = number(v, path, what);
            p.value = {d, d, d};
            return p;
        }
        if (v.is_array()) {
            p.hasValue = true;
            p.value = vec3(v, path, what);
            p.components = 3;
            return p;
        }
        if (!v.is_object())
            fail(path, what + " must be a number, a color [r, g, b] or an object with \"value\", "
                              "\"keys\" or \"texture\", not " + typeName(v));
        keysOf(v, path, what, {"value", "keys", "texture"});
        if (v.empty()) fail(path, what + " needs \"value\", \"keys\" or \"texture\"");
        if (v.contains("value")) {
            // The method calls itself here, so a number and a color are told apart in one place.
            // An inner object that has only keys or a texture comes back without a value and is
            // refused.
            ParamDef inner = param(v["value"], path + "/value", what);
            if (!inner.hasValue) fail(path + "/value", what + "'s value must be a number or a color");
            p.hasValue = true;
            p.value = inner.value;
            p.components = inner.components;
        }
        if (v.contains("keys")) {
            const json &keys = v["keys"];
            std::string kp = path + "/keys";
            if (!keys.is_array() || keys.empty()) fail(kp, what + " keys must be a list of [frame, value] pairs");
            for (std::size_t i = 0; i < keys.size(); ++i) {
                std::string ip = kp + "/" + std::to_string(i);
                const json &key = keys[i];
                if (!key.is_array() || key.size() < 2 || key.size() > 3)
                    fail(ip, what + " key must be [frame, value] or [frame, value, shape], not " +
                                 std::string(typeName(key)));
                ParamKey made;
                // The shape is read into a fresh key before the frame and the value. A pair
                // without a shape keeps ParamKey's default.
                if (key.size() == 3) keyShape(key[2], ip + "/2", made);
                double frame = number(key[0], ip + "/0", "a key's frame");
                std::array<double, 3> value;
                // One color among the keys makes keyComponents 3 for the whole list. Number keys
                // fit in with it, because they are stored as three equal values.
                if (key[1].is_array()) {
                    value = vec3(key[1], ip + "/1", what);
                    p.keyComponents = 3;
                } else {
                    double d = number(key[1], ip + "/1", what);
                    value = {d, d, d};
                }
                if (!p.keys.empty() && frame <= p.keys.back().frame)
                    fail(ip, what + " keys must be in increasing frame order");
                made.frame = frame;
                made.value = value;
                p.keys.push_back(made);
            }
        }
        // Three components are passed whatever the setting's own value is, so layers may use
        // numbers and colors alike. This is the one call that allows the size "auto".
        if (v.contains("texture")) p.texture = textureStack(v["texture"], path + "/texture", 3, true);
        return p;
    }

    void surface(const std::string &name, const json &v, const std::string &path, SurfaceDef &s) const
    {
        keysOf(v, path, "surface \"" + name + "\"",
               {"color", "diffuse", "specularity", "glossiness", "luminosity", "reflection",
                "transparency", "refraction_index", "translucency", "color_highlights",
                "color_filter", "bump", "bump_texture", "smoothing", "shader"});
        s.name = name;
        // The line of the surface's name, which can stand above its opening brace.
        s.line = lines.keyLine(path);
        hostsim::RenderChannels &c = s.channels;
        // Writes straight into the channel, and leaves it alone if the key is absent. The upper
        // bound is 1e6, so values above 1 are accepted here, unlike glossiness, transparency and
        // the two color amounts, which end at 1.
        auto pct = [&](const char *key, double &out) {
            if (v.contains(key)) out = number(v[key], path + "/" + key, std::string("\"") + key + "\"", 0, 1e6);
        };
        if (v.contains("color")) {
            auto col = color(v["color"], path + "/color", "\"color\"");
            for (int i = 0; i < 3; ++i) c.color[i] = col[i];
        }
        pct("diffuse", c.diffuse);
        pct("specularity", c.specular);
        if (v.contains("glossiness")) c.glossiness = number(v["glossiness"], path + "/glossiness", "\"glossiness\"", 0, 1);
        pct("luminosity", c.luminosity);
        pct("reflection", c.reflection);
        if (v.contains("transparency")) c.transparency = number(v["transparency"], path + "/transparency", "\"transparency\"", 0, 1);
        if (v.contains("refraction_index"))
            c.eta = number(v["refraction_index"], path + "/refraction_index", "\"refraction_index\"", 0.01, 100);
        pct("translucency", c.translucency);
        if (v.contains("color_highlights")) c.colorHL = number(v["color_highlights"], path + "/color_highlights", "\"color_highlights\"", 0, 1);
        if (v.contains("color_filter")) c.colorFL = number(v["color_filter"], path + "/color_filter", "\"color_filter\"", 0, 1);
        // No range is given: a negative bump is accepted, and only a number that is not finite is
        // refused.
        if (v.contains("bump")) c.bump = number(v["bump"], path + "/bump", "\"bump\"");
        // One component, so the layers' values must be plain numbers. There is no shader setting
        // behind this texture that could answer "auto", so that size is off.
        if (v.contains("bump_texture")) s.bumpTexture = textureStack(v["bump_texture"], path + "/bump_texture", 1, false);
        if (v.contains("smoothing")) c.smoothing = boolean(v["smoothing"], path + "/smoothing", "\"smoothing\"");
        if (v.contains("shader")) {
            const json &sh = v["shader"];
            std::string sp = path + "/shader";
            if (!sh.is_object()) fail(sp, "\"shader\" must be an object of settings by key, not " + std::string(typeName(sh)));
            // Set even when the object is empty, so that "shader": {} remains different from
            // leaving the key out.
            s.hasShader = true;
            s.shaderLine = lines.keyLine(sp);
            for (auto it = sh.begin(); it != sh.end(); ++it) {
                // "stored" is a reserved key: it names a file and is not added to the list of
                // settings. An empty name is refused, since joined to the folder it would name the
                // folder itself.
                if (it.key() == "stored") {
                    std::string kp = sp + "/stored";
                    if (!it.value().is_string() || it.value().get<std::string>().empty())
                        fail(kp, "\"stored\" must name a file of stored settings");
                    std::string f = it.value().get<std::string>();
                    // A name starting with a slash is kept as it is; another is joined to the
                    // scene's folder. For the scene "scenes/a.json" the name "glass.set" becomes
                    // "scenes/glass.set".
                    s.storedSettings = f[0] == '/' ? f : folderOf(file) + f;
                    s.storedLine = lines.keyLine(kp);
                    continue;
                }
                SettingDef set;
                set.key = it.key();
                std::string kp = sp + "/" + it.key();
                set.line = lines.keyLine(kp);
                const json &val = it.value();
                // The JSON type alone decides the kind of setting: true or false is a toggle, text
                // a choice, anything else a parameter. null also goes to param(), which refuses
                // it. The key is taken as written and is not checked in this method.
                if (val.is_boolean()) {
                    set.kind = SettingDef::Toggle;
                    set.toggle = val.get<bool>();
                } else if (val.is_string()) {
                    set.kind = SettingDef::Choice;
                    set.choice = val.get<std::string>();
                } else {
                    set.kind = SettingDef::Parameter;
                    set.param = param(val, kp, "setting \"" + it.key() + "\"");
                }
                s.shader.push_back(std::move(set));
            }
        }
    }

    MeshDef mesh(const json &v, const std::string &path) const
    {
        // Keys are checked twice. This list holds those that some mesh type knows; the set chosen
        // below holds those of the type given. A "radius" on a box passes here and is then refused
        // with a message naming the box.
        keysOf(v, path, "a mesh", {"type", "size", "segments", "radius", "minor_radius", "file"});
        MeshDef m;
        if (!v.contains("type")) fail(path, "a mesh needs \"type\" (plane, box, sphere, torus, obj, lwo, gltf)");
        m.type = text(v["type"], path + "/type", "a mesh's type");
        std::set<std::string> allowed;
        if (m.type == "plane" || m.type == "box") allowed = {"type", "size", "segments"};
        else if (m.type == "sphere") allowed = {"type", "radius", "segments"};
        else if (m.type == "torus") allowed = {"type", "radius", "minor_radius", "segments"};
        else if (isMeshFileType(m.type)) allowed = {"type", "file"};
        else fail(path + "/type", "unknown mesh type \"" + m.type + "\" (plane, box, sphere, torus, obj, lwo, gltf)");
        for (auto it = v.begin(); it != v.end(); ++it)
            if (!allowed.count(it.key()))
                failKey(path + "/" + it.key(), "a " + m.type + " mesh takes no \"" + it.key() + "\"");
        if (v.contains("size")) {
            std::string p = path + "/size";
            // A plane may give two numbers, meant for x and z: [4, 2] becomes {4, 0, 2}. A single
            // number fills y as well, which does no harm because plane() does not read it.
            if (m.type == "plane" && v["size"].is_array() && v["size"].size() == 2) {
                m.size = {number(v["size"][0], p + "/0", "a plane's size"), 0,
                          number(v["size"][1], p + "/1", "a plane's size")};
            } else {
                m.size = vec3OrNumber(v["size"], p, "a mesh's size");
            }
            // Zero is accepted in one place, the y of a plane. A negative size is refused on each
            // axis, that one included.
            for (int i = 0; i < 3; ++i)
                if (m.size[i] < 0 || (m.size[i] == 0 && !(m.type == "plane" && i == 1)))
                    fail(p, "a mesh's size must be above 0");
                else if (m.size[i] > 1e9)  // points are single-precision floats
                    fail(p, "a mesh's size must be at most 1e9");
        }
        // A cap for one direction. A box at 512 has 6 x 513 x 513 = 1579014 points, and whether
        // that fits is left to the geometry budget.
        int maxSeg = 512;
        // One number serves both directions. Without the key, planes and boxes keep MeshDef's
        // default.
        if (v.contains("segments")) {
            const json &s = v["segments"];
            std::string p = path + "/segments";
            if (s.is_array() && s.size() == 2) {
                m.segments = {integer(s[0], p + "/0", "segments", 1, maxSeg), integer(s[1], p + "/1", "segments", 1, maxSeg)};
            } else {
                int n = integer(s, p, "segments", 1, maxSeg);
                m.segments = {n, n};
            }
        } else if (m.type == "sphere" || m.type == "torus") {
            // 32 steps around, and 16 from pole to pole or around the tube.
            m.segments = {32, 16};
        }
        // Tested on the final pair, so the one-number form is covered too: "segments": 2 is
        // refused for its first count. The smallest sphere, 3 by 2, is one ring of three points
        // between two poles, with 5 points and 6 triangles.
        if ((m.type == "sphere" || m.type == "torus") && (m.segments[0] < 3 || m.segments[1] < 2))
            fail(path + "/segments", "a " + m.type + " needs at least 3 by 2 segments");
        // The circle of the tube needs three points to enclose a space. A sphere can do with 2 in
        // this direction because its poles are points of their own.
        if (m.type == "torus" && m.segments[1] < 3) fail(path + "/segments", "a torus needs at least 3 by 3 segments");
        if (v.contains("radius")) m.radius = number(v["radius"], path + "/radius", "a radius", 1e-9, 1e9);
        if (v.contains("minor_radius")) m.minorRadius = number(v["minor_radius"], path + "/minor_radius", "a radius", 1e-9, 1e9);
        if (isMeshFileType(m.type)) {
            if (!v.contains("file")) fail(path, "an " + m.type + " mesh needs \"file\"");
            std::string f = text(v["file"], path + "/file", "a mesh file");
            // The extension is tested before the disk is asked, so a name of the wrong kind is
            // reported as such even if no such file exists.
            if (!meshFileExtensionFits(m.type, f))
                fail(path + "/file", "mesh file \"" + f + "\" is not named as an " + m.type + " file is");
            m.file = (!f.empty() && f[0] == '/') ? f : folderOf(file) + f;
            struct stat st;
            // Existence is tested now, while the line of the "file" key can still be reported. The
            // message gives both the name as written and the path tried, which differ for a
            // relative name. The file's kind and size are looked at later, by fileMesh.
            if (::stat(m.file.c_str(), &st) != 0)
                fail(path + "/file", "mesh file \"" + f + "\" cannot be opened (looked for " + m.file + "): " +
                                         std::strerror(errno));
        }
        return m;
    }

    LightDef light(const json &v, const std::string &path) const
    {
        keysOf(v, path, "a light",
               {"name", "type", "color", "intensity", "shadows", "flags", "cone", "edge", "range",
                "position", "rotation", "target"});
        // Fields whose keys are absent stay at LightDef's defaults. An empty name is filled in by
        // readSceneText, which knows the light's place in the list.
        LightDef l;
        if (v.contains("name")) l.name = text(v["name"], path + "/name", "a light's name");
        if (v.contains("type")) {
            std::string t = text(v["type"], path + "/type", "a light's type");
            if (t == "distant") l.type = LWLIGHT_DISTANT;
            else if (t == "point") l.type = LWLIGHT_POINT;
            else if (t == "spot") l.type = LWLIGHT_SPOT;
            else fail(path + "/type", "unknown light type \"" + t + "\" (distant, point, spot)");
        }
        if (v.contains("color")) l.color = color(v["color"], path + "/color", "a light's color");
        if (v.contains("intensity")) l.intensity = number(v["intensity"], path + "/intensity", "a light's intensity");
        if (v.contains("shadows")) l.shadows = boolean(v["shadows"], path + "/shadows", "\"shadows\"");
        if (v.contains("cone")) l.cone = number(v["cone"], path + "/cone", "a spot's cone angle", 0.01, 179);
        if (v.contains("edge")) l.edge = number(v["edge"], path + "/edge", "a spot's soft edge", 0, 179);
        if (v.contains("range")) l.range = number(v["range"], path + "/range", "a light's range", 0, 1e12);
        if (v.contains("flags")) {
            const json &f = v["flags"];
            std::string fp = path + "/flags";
            if (!f.is_array()) fail(fp, "a light's flags must be a list of flag names");
            // The bits are or-ed into the light, so a flag listed twice has the same effect as
            // once. The error text below repeats these names, so a flag added here has to be added
            // there as well.
            static const std::pair<const char *, unsigned> names[] = {
                {"limited_range", LWLFL_LIMITED_RANGE}, {"no_diffuse", LWLFL_NO_DIFFUSE},
                {"no_specular", LWLFL_NO_SPECULAR},     {"no_caustics", LWLFL_NO_CAUSTICS},
                {"lens_flare", LWLFL_LENS_FLARE},       {"volumetric", LWLFL_VOLUMETRIC},
                {"no_opengl", LWLFL_NO_OPENGL},         {"fit_cone", LWLFL_FIT_CONE},
                {"cache_shadow_map", LWLFL_CACHE_SHAD_MAP}};
            for (std::size_t i = 0; i < f.size(); ++i) {
                std::string ip = fp + "/" + std::to_string(i);
                std::string n = text(f[i], ip, "a light flag");
                bool found = false;
                for (const auto &e : names)
                    if (n == e.first) {
                        l.flags |= e.second;
                        found = true;
                    }
                if (!found)
                    fail(ip, "unknown light flag \"" + n + "\" (limited_range, no_diffuse, no_specular, "
                             "no_caustics, lens_flare, volumetric, no_opengl, fit_cone, cache_shadow_map)");
            }
        }
        transform(v, path, l.transform, true);
        return l;
    }

    ObjectDef object(const json &v, const std::string &path) const
    {
        keysOf(v, path, "an object",
               {"name", "mesh", "surface", "surfaces", "position", "rotation", "scale", "exclude", "weight_maps"});
        ObjectDef o;
        o.line = lines.line(path);
        if (v.contains("name")) o.name = text(v["name"], path + "/name", "an object's name");
        if (!v.contains("mesh")) fail(path, "an object needs \"mesh\"");
        // The mesh is read before the surfaces because its type decides their rules. A built-in
        // mesh without "surface" keeps ObjectDef's default name. A mesh file without it gets an
        // empty one, and the conversion then insists that the names it finds in the file are
        // mapped.
        o.mesh = mesh(v["mesh"], path + "/mesh");
        if (v.contains("surface")) o.surface = text(v["surface"], path + "/surface", "an object's surface");
        else if (isMeshFileType(o.mesh.type)) o.surface.clear();  // the file's own names, mapped
        if (v.contains("surfaces")) {
            const json &g = v["surfaces"];
            std::string gp = path + "/surfaces";
            if (!g.is_object()) fail(gp, "\"surfaces\" must map the mesh file's surfaces to surface names");
            // The key itself is out of place on a built-in mesh, whatever it holds, so the key's
            // line is reported.
            if (!isMeshFileType(o.mesh.type))
                failKey(gp, "\"surfaces\" maps a mesh file's surfaces; a built-in mesh has one \"surface\"");
            // The keys are names in the mesh file, which has not been read at this point, so they
            // are stored unchecked. The surface names they map to are checked by readSceneText.
            for (auto it = g.begin(); it != g.end(); ++it)
                o.groupSurfaces[it.key()] = text(it.value(), gp + "/" + it.key(), "a group's surface");
        }
        // The names are only collected here, since this method does not have the lights;
        // readSceneText compares them.
        if (v.contains("exclude")) {
            const json &e = v["exclude"];
            if (!e.is_array()) fail(path + "/exclude", "\"exclude\" must be a list of light names");
            for (std::size_t i = 0; i < e.size(); ++i)
                o.exclude.push_back(text(e[i], path + "/exclude/" + std::to_string(i), "a light name"));
        }
        if (v.contains("weight_maps")) o.weightMaps = weightMaps(v["weight_maps"], path + "/weight_maps");
        transform(v, path, o.transform, false);
        return o;
    }
};

}  // namespace

SceneDef readSceneText(const std::string &text, const std::string &path)
{
    // The size is tested here too, and not only when a file is read, because this function can be
    // called with a text that comes from elsewhere.
    if (text.size() > SceneLimits::kFileBytes)
        throw SceneError(path, 0, "the scene is larger than " + std::to_string(SceneLimits::kFileBytes >> 20) + " MiB");
    checkJsonText(text, path);
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error &e) {
        // nlohmann gives the byte at which it stopped; say which line that is.
        std::string what = e.what();
        // The library's message opens with its own prefix and position. The part from "syntax
        // error" on is kept, or the whole message if it has no such phrase.
        auto colon = what.find("syntax error");
        std::string reason = colon != std::string::npos ? what.substr(colon) : what;
        // The library counts bytes from 1 and uses 0 where it has no position, so byte 12 is
        // offset 11. Without the test, 0 would wrap to the largest offset and the error would land
        // on the last line.
        std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
        throw SceneError(path, lineOfOffset(text, at), "not valid JSON: " + reason);
    } catch (const json::exception &e) {
        // Anything else the library refuses, said without its own prefix.
        std::string what = e.what();
        auto close = what.find("] ");
        throw SceneError(path, 0, "not valid JSON: " + (close != std::string::npos ? what.substr(close + 2) : what));
    }
    // Built only after the parse has succeeded, since LineMap relies on valid text. `root` is
    // declared before `r` and so outlives the reference held in it.
    Reader r{path, LineMap(text), root};
    SceneDef s;
    s.file = path;
    // The empty path stands for the root, so the paths of its members begin with a slash. This
    // call also refuses a document whose root is not an object.
    r.keysOf(root, "", "the scene",
             {"image", "frame", "fps", "background", "ambient", "radiosity", "camera", "lights", "objects",
              "surfaces", "images"});
    if (root.contains("image")) {
        const json &im = root["image"];
        r.keysOf(im, "/image", "\"image\"", {"width", "height", "samples"});
        if (im.contains("width")) s.width = r.integer(im["width"], "/image/width", "the image width", 1, 16384);
        if (im.contains("height")) s.height = r.integer(im["height"], "/image/height", "the image height", 1, 16384);
        if (im.contains("samples")) s.samples = r.integer(im["samples"], "/image/samples", "samples per pixel", 1, 1024);
    }
    if (root.contains("frame")) s.frame = r.integer(root["frame"], "/frame", "the frame", -1000000, 1000000);
    if (root.contains("fps")) s.fps = r.number(root["fps"], "/fps", "frames per second", 0.001, 10000);
    if (root.contains("background")) s.background = r.color(root["background"], "/background", "the background");
    if (root.contains("radiosity")) s.radiosity = r.boolean(root["radiosity"], "/radiosity", "\"radiosity\"");
    if (root.contains("ambient")) {
        const json &a = root["ambient"];
        r.keysOf(a, "/ambient", "\"ambient\"", {"color", "intensity"});
        if (a.contains("color")) s.ambient = r.color(a["color"], "/ambient/color", "the ambient color");
        if (a.contains("intensity")) s.ambientIntensity = r.number(a["intensity"], "/ambient/intensity", "the ambient intensity", 0, 1e6);
    }
    // The camera is the one block a scene cannot do without. The empty path puts the error on the
    // line where the scene's own object begins.
    if (!root.contains("camera")) r.fail("", "the scene needs a \"camera\"");
    {
        const json &c = root["camera"];
        r.keysOf(c, "/camera", "the camera", {"position", "rotation", "target", "fov"});
        r.transform(c, "/camera", s.camera, true);
        if (c.contains("fov")) s.fov = r.number(c["fov"], "/camera/fov", "the field of view (degrees)", 1, 170);
    }
    if (root.contains("lights")) {
        const json &ls = root["lights"];
        if (!ls.is_array()) r.fail("/lights", "\"lights\" must be a list");
        for (std::size_t i = 0; i < ls.size(); ++i) {
            LightDef l = r.light(ls[i], "/lights/" + std::to_string(i));
            // The number is the place in the list, so an unnamed second light is Light2 whether or
            // not the first has a name. It is set before the objects are read, so that an object
            // can exclude a light by it.
            if (l.name.empty()) l.name = "Light" + std::to_string(i + 1);
            s.lights.push_back(l);
        }
    }
    if (root.contains("images")) {
        const json &im = root["images"];
        if (!im.is_object()) r.fail("/images", "\"images\" must be an object of PNG file names by image name");
        for (auto it = im.begin(); it != im.end(); ++it) {
            std::string ip = "/images/" + it.key();
            std::string file = r.text(it.value(), ip, "an image's file");
            if (file.empty()) r.fail(ip, "an image needs a file name");
            // The file is named here but not opened. Relative names are joined to the scene's
            // folder, and the line of the key is kept beside the path.
            s.images.push_back({it.key(), file[0] == '/' ? file : folderOf(path) + file, r.lines.keyLine(ip)});
        }
    }
    if (root.contains("surfaces")) {
        const json &ss = root["surfaces"];
        if (!ss.is_object()) r.fail("/surfaces", "\"surfaces\" must be an object of surfaces by name");
        // nlohmann keeps members sorted; file order comes from the line map.
        std::vector<std::pair<int, std::string>> order;
        for (auto it = ss.begin(); it != ss.end(); ++it)
            order.push_back({r.lines.keyLine("/surfaces/" + it.key()), it.key()});
        // Sorting by line brings back the order of the file. Surfaces whose keys share a line fall
        // back to the second half of the pair, the name.
        std::sort(order.begin(), order.end());
        for (const auto &entry : order) {
            SurfaceDef surf;
            r.surface(entry.second, ss[entry.second], "/surfaces/" + entry.second, surf);
            s.surfaces.push_back(std::move(surf));
        }
    }
    if (root.contains("objects")) {
        const json &os = root["objects"];
        if (!os.is_array()) r.fail("/objects", "\"objects\" must be a list");
        // This budget serves the check alone; buildMeshes starts a fresh one. Mesh files add
        // nothing here, because the counting methods give 0 for their types.
        GeometryBudget budget;
        for (std::size_t i = 0; i < os.size(); ++i) {
            std::string op = "/objects/" + std::to_string(i);
            ObjectDef o = r.object(os[i], op);
            if (o.name.empty()) o.name = "Object" + std::to_string(i + 1);
            // A built-in mesh may rely on the default surface name without having the key. Its
            // path is then not found in the text, and the error falls on the line of the object.
            auto known = [&](const std::string &name, const std::string &p) {
                if (!s.surface(name)) r.fail(p, "surface \"" + name + "\" is not defined under \"surfaces\"");
            };
            // A mesh file without "surface" has an empty name at this point and is let through,
            // since its surfaces can come from the "surfaces" map. With the key present, the name
            // must be defined.
            if (os[i].contains("surface") || !isMeshFileType(o.mesh.type)) known(o.surface, op + "/surface");
            // Built-in meshes are counted before anything is built.
            budget.take(path, o.line, o.mesh.points(), o.mesh.polygons(), o.mesh.triangles());
            for (const auto &g : o.groupSurfaces) known(g.second, op + "/surfaces/" + g.first);
            // A name that matches no light is an error, so a misspelling does not become an
            // exclusion without effect. Generated names such as Light1 match too.
            for (std::size_t k = 0; k < o.exclude.size(); ++k) {
                bool found = false;
                for (const auto &l : s.lights) found = found || l.name == o.exclude[k];
                if (!found) r.fail(op + "/exclude/" + std::to_string(k), "no light is named \"" + o.exclude[k] + "\"");
            }
            s.objects.push_back(std::move(o));
        }
    }
    return s;
}

SceneDef readSceneFile(const std::string &path)
{
    // The path goes along with the text: it names the file in errors and gives the folder for
    // relative names.
    return readSceneText(readBoundedFile(path, SceneLimits::kFileBytes, "scene file"), path);
}

}  // namespace preview
