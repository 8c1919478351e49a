/*
 * Turns the text of a LightWave scene into a SceneFile. The text is cut into numbered lines of
 * words; the header gives the version, then one pass offers each line to a chain of handlers that
 * share a cursor into the lines and a current item. A line that adds an item makes it current, and
 * the lines after it fill it in. Parents and light exclusions are kept as IDs until the pass is
 * over, then resolved. Malformed input throws SceneFileError, while settings that will not render
 * are collected in leftOut. The functions at the top derive camera values from a scene that is
 * already filled.
 */
#include "io/lws_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace hostsim::lws {

// Curves that come from the reader below have their keys sorted by time, with no two keys at the
// same time.
double Curve::at(double time) const
{
    return evaluateCurve(keys.data(), keys.size(), time, pre, post);
}

// A currentCamera outside the list falls back to the first camera, so null means that the scene
// has no camera at all. The pointer leads into the scene's own vector and lasts only as long as
// that vector is left alone.
const CameraItem *SceneFile::renderCamera() const
{
    if (cameras.empty()) return nullptr;
    bool named = currentCamera >= 0 && currentCamera < static_cast<int>(cameras.size());
    return &cameras[named ? static_cast<std::size_t>(currentCamera) : 0];
}

double verticalFov(double zoom)
{
    // A zoom at or below 0 has no view; the widest the camera can take stands in.
    return zoom > 0 ? 2 * std::atan(1 / zoom) : 3.14159;
}

// Width, height and multiplier are taken together from one place, the scene's globals or the
// camera, and are never mixed.
std::array<int, 2> frameSize(const SceneFile &scene, const CameraItem &camera)
{
    bool global = camera.useGlobalResolution;
    double w = global ? scene.globalWidth : camera.width;
    double h = global ? scene.globalHeight : camera.height;
    double m = global ? scene.globalMultiplier : camera.multiplier;
    // A side is rounded, then held to 1 to 65536: 641 at 0.5 gives 320.5 and so 321, and 0 gives
    // 1. The limits are tested on the double because casting one that an int cannot hold is
    // undefined; a NaN fails both tests and ends as 1.
    auto side = [m](double v) {
        double s = std::round(v * m);
        return s >= 1 && s <= 65536 ? static_cast<int>(s) : s > 65536 ? 65536 : 1;
    };
    return {side(w), side(h)};
}

double pixelAspect(const SceneFile &scene, const CameraItem &camera)
{
    return camera.useGlobalResolution ? scene.globalPixelAspect : camera.pixelAspect;
}

// A camera's own count wins when it is above 1; otherwise the scene's antialiasing level picks the
// count.
int samples(const SceneFile &scene, const CameraItem &camera)
{
    if (camera.aaSamples > 1) return camera.aaSamples;
    // The levels' passes: off, low, medium, high, extreme.
    static const int kPasses[] = {1, 5, 9, 17, 33};
    // The clamp keeps the index inside the table: a level of 7 reads 33 and a level of -1 reads 1.
    return kPasses[std::clamp(scene.antialiasing, 0, 4)];
}

namespace {

// Radians in one degree.
constexpr double kDegree = 3.14159265358979323846 / 180;

// One line of the file, held both as words and as text, because names and paths may contain blanks
// that the word list loses.
struct Line {
    int number = 0;
    std::vector<std::string> words;
    std::string text;  // without the line end
    // The text after the first `skip` words, leading blanks dropped.
    std::string rest(std::size_t skip) const
    {
        // Each round steps over the blanks and then over one word. For "AddNullObject  My Null"
        // and a skip of 1 the result is "My Null"; a line with too few words gives an empty
        // string.
        std::size_t at = 0;
        for (std::size_t w = 0; w < skip; ++w) {
            at = text.find_first_not_of(" \t", at);
            if (at == std::string::npos) return "";
            at = text.find_first_of(" \t", at);
            if (at == std::string::npos) return "";
        }
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos) return "";
        // This finds a character for certain, since `at` already stands on one that is not blank.
        std::size_t end = text.find_last_not_of(" \t");
        return text.substr(at, end - at + 1);
    }
};

// Blank lines stay in the list with no words, so that numbers match the file. Whoever reads
// words[0] must therefore test for an empty list first. Numbers start at 1, and a newline at the
// very end adds no further line.
std::vector<Line> splitLines(const std::string &text)
{
    std::vector<Line> lines;
    std::size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        Line line;
        line.number = ++number;
        line.text = text.substr(at, end - at);
        // Files with CR LF line ends would otherwise carry the CR into the last word and make it
        // fail as a number or keyword.
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        std::size_t w = 0;
        while ((w = line.text.find_first_not_of(" \t", w)) != std::string::npos) {
            std::size_t e = line.text.find_first_of(" \t", w);
            if (e == std::string::npos) e = line.text.size();
            line.words.push_back(line.text.substr(w, e - w));
            w = e;
        }
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// Holds the state of one reading. lines_ does not change after construction, so references to a
// Line stay good while the cursor moves on. A Reader serves for one read(), which moves the scene
// out of it.
class Reader {
public:
    Reader(const std::string &text, const std::string &name) : lines_(splitLines(text))
    {
        scene_.name = name;
    }
    SceneFile read();

private:
    std::vector<Line> lines_;
    // The next line to be read. A helper that takes in a block or a motion moves it past all it
    // used, so that read() goes on with the line after.
    std::size_t at_ = 0;
    SceneFile scene_;
    // Together with current_ this names the item that the following lines describe.
    ItemType currentType_ = ItemType::Object;
    int current_ = -1;  // index of the last item made, of currentType_

    [[noreturn]] void fail(int line, const std::string &what) const
    {
        throw SceneFileError(scene_.name, line, what);
    }
    void note(int line, const std::string &what) { scene_.leftOut.push_back({line, what}); }
    // Versions 1 and 2 write motions and envelopes as bare numbers and colors from 0 to 255; later
    // ones use envelope blocks and colors from 0 to 1.
    bool old() const { return scene_.version < 3; }

    // Word 0 is the keyword, so the index asked for is also the count of numbers needed: asking
    // "LightColor 255 255" for word 3 reports that 3 numbers are expected. The whole word must be
    // a finite number; "1.5x", "inf" and "nan" all fail.
    double number(const Line &l, std::size_t word) const
    {
        if (word >= l.words.size())
            fail(l.number, l.words[0] + ": " + std::to_string(word) + " numbers expected");
        const std::string &w = l.words[word];
        char *end = nullptr;
        // strtod sets errno on a range error but does not clear it, so an ERANGE left from earlier
        // would be blamed on this word.
        errno = 0;
        double v = std::strtod(w.c_str(), &end);
        if (end == w.c_str() || *end != '\0' || !std::isfinite(v) || errno == ERANGE)
            fail(l.number, l.words[0] + ": \"" + w + "\" is not a number");
        return v;
    }
    // The word is read as a double first, so "30.0" passes as 30 and "30.5" fails. The range is
    // tested before the cast, which is undefined for a value beyond int.
    int integer(const Line &l, std::size_t word) const
    {
        double v = number(l, word);
        if (v != std::floor(v) || v < INT_MIN || v > INT_MAX)
            fail(l.number, l.words[0] + ": \"" + l.words[word] + "\" is not a whole number");
        return static_cast<int>(v);
    }
    // At most eight digits keep the value within 32 bits, and signs are refused here because
    // strtoul would accept them.
    std::uint32_t hexId(const Line &l, std::size_t word) const
    {
        if (word >= l.words.size()) fail(l.number, l.words[0] + ": an item ID expected");
        const std::string &w = l.words[word];
        char *end = nullptr;
        unsigned long v = std::strtoul(w.c_str(), &end, 16);
        if (w.empty() || w.size() > 8 || *end != '\0' || w[0] == '-' || w[0] == '+')
            fail(l.number, l.words[0] + ": \"" + w + "\" is not an item ID");
        return static_cast<std::uint32_t>(v);
    }
    // Exactly eight hex digits, which is how add() tells an ID from a name or a path.
    static bool isHexId(const std::string &w)
    {
        return w.size() == 8 && std::all_of(w.begin(), w.end(), [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c));
               });
    }
    std::array<double, 3> color(const Line &l) const
    {
        double scale = old() ? 1.0 / 255 : 1.0;
        return {number(l, 1) * scale, number(l, 2) * scale, number(l, 3) * scale};
    }

    Item *currentItem();
    // Null when the current item is of another type, so a light's line under an object finds
    // nothing to change. The pointer goes stale when another item joins the list, since the vector
    // may move.
    template <class T>
    T *current(std::vector<T> &list, ItemType type)
    {
        return currentType_ == type && current_ >= 0 && current_ < static_cast<int>(list.size())
                   ? &list[static_cast<std::size_t>(current_)]
                   : nullptr;
    }
    CameraItem *camera();
    void add(ItemType type, const Line &l);

    void skipBlock(int line);
    void skipPlugin(const Line &l);
    Curve envelopeBlock(int line);
    Key oldKey(const Line &l, bool v1) const;
    std::vector<Curve> oldChannels(int line, bool motion);
    Animated animated(const Line &l, double scale, bool angle);
    void motion(const Line &l);
    void oldMotion(const Line &l);
    void behaviours(std::vector<Curve> &curves);
    void resolve();
    void noteUnrendered();
    void header();
    bool sceneLine(const Line &l);
    bool itemLine(const Line &l);
    bool objectLine(const Line &l);
    bool lightLine(const Line &l);
    bool cameraLine(const Line &l);
    void noteIfUnrendered(const Line &l);
    // Tells a LastFrame line in the file from the field's default, which read() replaces by the
    // first frame.
    bool lastFrameGiven_ = false;
    int findItem(ItemType type, std::uint32_t id, bool byId) const;
};

// The current item through its common base, for lines that fit more than one kind. Like the
// pointer from current(), it does not outlast the next add().
Item *Reader::currentItem()
{
    if (current_ < 0) return nullptr;
    auto i = static_cast<std::size_t>(current_);
    switch (currentType_) {
        case ItemType::Object:
            return i < scene_.objects.size() ? &scene_.objects[i] : nullptr;
        case ItemType::Light:
            return i < scene_.lights.size() ? &scene_.lights[i] : nullptr;
        case ItemType::Camera:
            return i < scene_.cameras.size() ? &scene_.cameras[i] : nullptr;
        default:
            return nullptr;
    }
}

// The camera a camera line speaks of; the oldest scenes have one implicit camera.
CameraItem *Reader::camera()
{
    // Only version 1 goes further than this. In later versions a camera line met while something
    // else is current gives null, and the callers drop its value.
    if (CameraItem *c = current(scene_.cameras, ItemType::Camera)) return c;
    if (scene_.version < 2 && scene_.cameras.size() <= 1) {
        if (scene_.cameras.empty()) {
            scene_.cameras.emplace_back();
            scene_.cameras.back().name = "Camera";
            scene_.cameras.back().id = 0x30000000u;
            // Channels 6 to 8 are the scale and rest at 1, as add() sets them, in case no motion
            // follows.
            scene_.cameras.back().motion[6].value = 1;
            scene_.cameras.back().motion[7].value = 1;
            scene_.cameras.back().motion[8].value = 1;
        }
        // The lines that follow speak of it, its motion too.
        currentType_ = ItemType::Camera;
        current_ = 0;
        return &scene_.cameras[0];
    }
    return nullptr;
}

// Appends an item, makes it current and gives it its ID. The ID and the starting scale are set
// last, through a pointer taken after the append, because growing the list may move its items.
void Reader::add(ItemType type, const Line &l)
{
    const std::string &key = l.words[0];
    std::size_t next = 1;
    ObjectItem object;
    if (key == "LoadObjectLayer") {
        object.layer = integer(l, 1);
        if (object.layer < 1) fail(l.number, "LoadObjectLayer: layer " + l.words[1] + " (from 1)");
        next = 2;
    }
    std::optional<std::uint32_t> id;
    // An object's ID counts as one only if a word follows it, as the name or path must still come.
    // "AddNullObject 10000001 Null" has the ID 0x10000001, while "AddNullObject DEADBEEF" is a
    // null named DEADBEEF. A light or camera needs nothing after its ID.
    if (scene_.version >= 4 && l.words.size() > next && isHexId(l.words[next]) &&
        (type == ItemType::Light || type == ItemType::Camera || l.words.size() > next + 1)) {
        id = hexId(l, next);
        ++next;
    }
    // An ID holds the item's type in its top four bits and, when made here, the place in its list
    // below them: the third light without an ID of its own gets 0x20000002. resolve() and
    // findItem() rely on this layout.
    std::uint32_t tag = type == ItemType::Object  ? 0x10000000u
                        : type == ItemType::Light ? 0x20000000u
                                                  : 0x30000000u;
    Item *item = nullptr;
    if (type == ItemType::Object) {
        object.null = key == "AddNullObject";
        std::string rest = l.rest(next);
        if (rest.empty())
            fail(l.number, key + (object.null ? ": a name expected" : ": a file expected"));
        if (object.null) {
            object.name = rest;
        } else {
            object.path = rest;
            // Paths may come from several systems, so slash, backslash and colon all end a folder:
            // "Objects/Car.lwo" and "Disk:Car.lwo" are both named "Car.lwo". The full path is kept
            // beside the name.
            std::size_t slash = rest.find_last_of("/\\:");
            object.name = slash == std::string::npos ? rest : rest.substr(slash + 1);
        }
        scene_.objects.push_back(std::move(object));
        current_ = static_cast<int>(scene_.objects.size()) - 1;
        item = &scene_.objects.back();
    } else if (type == ItemType::Light) {
        scene_.lights.emplace_back();
        scene_.lights.back().name = "Light";
        current_ = static_cast<int>(scene_.lights.size()) - 1;
        item = &scene_.lights.back();
    } else {
        scene_.cameras.emplace_back();
        scene_.cameras.back().name = "Camera";
        current_ = static_cast<int>(scene_.cameras.size()) - 1;
        item = &scene_.cameras.back();
    }
    currentType_ = type;
    item->line = l.number;
    item->id = id ? *id : tag | static_cast<std::uint32_t>(current_);
    item->motion[6].value = item->motion[7].value = item->motion[8].value = 1.0;
}

// From a line opening a block ("{ Name") to the line that closes it.
void Reader::skipBlock(int line)
{
    // The opening line is already behind the cursor, so the depth starts at 1. Lines that start
    // with a brace nest deeper, and the matching "}" is consumed too, leaving the cursor on the
    // line after the block.
    int depth = 1;
    while (at_ < lines_.size()) {
        const Line &l = lines_[at_++];
        if (l.words.empty()) continue;
        if (l.words[0][0] == '{')
            ++depth;
        else if (l.words[0] == "}" && --depth == 0)
            return;
    }
    fail(line, "a block is not closed");
}

// A plug-in's data need not follow the scene's syntax: everything to EndPlugin is its own.
void Reader::skipPlugin(const Line &l)
{
    // The class is word 1 and the server name is everything from word 3 on, since it may hold
    // blanks. A line that is too short gives "?" for what it lacks.
    std::string cls = l.words.size() > 1 ? l.words[1] : "?";
    std::string server = l.words.size() > 3 ? l.rest(3) : "?";
    while (at_ < lines_.size()) {
        const Line &n = lines_[at_++];
        if (!n.words.empty() && n.words[0].rfind("EndPlugin", 0) == 0) {
            // A handler is stored only when its class fits the kind of the current item; it later
            // decides how noteUnrendered() sees that light or camera. Any other plug-in is just
            // listed with the scene.
            if (LightItem *light = current(scene_.lights, ItemType::Light);
                light && cls == "LightHandler") {
                light->handler = server;
            } else if (CameraItem *cam = current(scene_.cameras, ItemType::Camera);
                       cam && cls == "CameraHandler") {
                cam->handler = server;
            } else {
                scene_.plugins.push_back(cls + " " + server);
            }
            return;
        }
    }
    fail(l.number, "Plugin " + server + ": no EndPlugin");
}

// "{ Envelope", a key count, "Key value time shape p1 .. p6" lines, "Behaviors pre post",
// "}". The count is not trusted (real files write 0 above a key): the Key lines are.
Curve Reader::envelopeBlock(int line)
{
    // The brace must stand on the very next line, and blank lines are not skipped here. The line
    // passed in is that of the keyword, so errors point at the setting that wanted the envelope.
    if (at_ >= lines_.size() || lines_[at_].words.empty() || lines_[at_].words[0] != "{")
        fail(line, "an envelope block (\"{ Envelope\") expected");
    ++at_;
    Curve curve;
    std::vector<Key> keys;
    while (at_ < lines_.size()) {
        const Line &l = lines_[at_++];
        if (l.words.empty()) continue;
        const std::string &w = l.words[0];
        if (w == "}") {
            curve.keys.clear();
            // The sort is stable, so keys with equal times stay in file order and the loop below
            // lets the last one win: values 5 and then 7 at time 1 leave one key of 7.
            std::stable_sort(keys.begin(), keys.end(),
                             [](const Key &a, const Key &b) { return a.time < b.time; });
            for (const Key &k : keys) {
                if (!curve.keys.empty() && curve.keys.back().time == k.time)
                    curve.keys.back() = k;
                else
                    curve.keys.push_back(k);
            }
            return curve;
        }
        if (w == "Key") {
            Key k;
            k.value = number(l, 1);
            k.time = number(l, 2);
            k.shape = integer(l, 3);
            if (!knownShape(k.shape)) fail(l.number, "Key: span type " + l.words[3] + " (0 to 5)");
            double p[6] = {0, 0, 0, 0, 0, 0};
            // Parameters missing at the end of the line stay 0; p[0] is word 4, right after the
            // shape.
            for (std::size_t i = 0; i < 6 && 4 + i < l.words.size(); ++i) p[i] = number(l, 4 + i);
            // Each shape reads its own part of the six: TCB the first three, Hermite and
            // one-dimensional Bezier the fourth and fifth, two-dimensional Bezier the first four.
            // The other shapes take none.
            if (k.shape == SHAPE_TCB) {
                k.tension = p[0];
                k.continuity = p[1];
                k.bias = p[2];
            } else if (k.shape == SHAPE_HERM || k.shape == SHAPE_BEZI) {
                k.param[0] = p[3];
                k.param[1] = p[4];
            } else if (k.shape == SHAPE_BEZ2) {
                for (int i = 0; i < 4; ++i) k.param[i] = p[i];
            }
            keys.push_back(k);
        } else if (w == "Behaviors") {
            curve.pre = integer(l, 1);
            curve.post = integer(l, 2);
            if (!knownBehavior(curve.pre) || !knownBehavior(curve.post))
                fail(l.number, "Behaviors: " + l.rest(1) + " (each 0 to 5)");
        } else if (w[0] == '{') {
            // A nested block is stepped over whole, or its "}" would be taken for the end of this
            // envelope.
            skipBlock(l.number);
        } else if (std::isdigit(static_cast<unsigned char>(w[0])) && l.words.size() == 1) {
            continue;  // the key count
        }
    }
    fail(line, "an envelope is not closed");
}

// An old scene's key: "value time shape t c b" (version 2), or for version 1 the spline
// line "frame linear t c b" (the value comes on the line before).
Key Reader::oldKey(const Line &l, bool v1) const
{
    Key k;
    std::size_t at = 0;
    // `at` moves along the words, as version 2 has the value in front and version 1 does not;
    // oldChannels() fills in the version 1 value.
    if (!v1) k.value = number(l, at++);
    double when = number(l, at++);
    // In version 1 this is a flag where 1 means linear and anything else TCB. Version 2 keeps
    // linear and stepped shapes, and reads every other number as TCB.
    int shape = integer(l, at++);
    // Version 1 counts in frames: frame 45 at 30 frames a second is 1.5 seconds. The rate is the
    // one known at this point, so a FramesPerSecond line further down does not change keys already
    // read.
    k.time = v1 ? when / scene_.fps : when;
    if (v1)
        k.shape = shape == 1 ? SHAPE_LINE : SHAPE_TCB;
    else
        k.shape = shape == SHAPE_LINE || shape == SHAPE_STEP ? shape : SHAPE_TCB;
    k.tension = number(l, at++);
    k.continuity = number(l, at++);
    k.bias = number(l, at);
    return k;
}

// The channels of an old motion or envelope: a channel count, then for version 1 a key
// count and per key a line of every channel's value and a spline line; for version 2
// per channel a key count and its key lines.
std::vector<Curve> Reader::oldChannels(int line, bool motion)
{
    // Gives the next line that is not blank and insists that it starts like a number. A keyword
    // here means the data ended early, and it must not be swallowed as a key.
    auto next = [&]() -> const Line & {
        while (at_ < lines_.size() && lines_[at_].words.empty()) ++at_;
        if (at_ >= lines_.size()) fail(line, "the motion is cut short");
        const Line &l = lines_[at_++];
        if (!std::isdigit(static_cast<unsigned char>(l.words[0][0])) && l.words[0][0] != '-' &&
            l.words[0][0] != '.')
            fail(l.number, "\"" + l.words[0] + "\": the motion's numbers expected");
        return l;
    };
    // Each key is at least a line, so a count beyond the lines left is a fault.
    auto count = [&](const Line &l) {
        // Checking against the lines left stops a huge or negative count before the loops start.
        // With 5 lines left, a count of 12 fails at once.
        int n = integer(l, 0);
        if (n < 0 || static_cast<std::size_t>(n) > lines_.size() - at_)
            fail(l.number, "a count of " + l.words[0] + " beyond the file's lines");
        return static_cast<std::size_t>(n);
    };
    const Line &channelsLine = next();
    int channels = integer(channelsLine, 0);
    // A motion may have up to kChannels channels and an envelope one. oldMotion() relies on this
    // limit when it indexes the item's channels.
    if (channels < 0 || channels > (motion ? kChannels : 1))
        fail(channelsLine.number, channelsLine.words[0] + " channels");
    std::vector<Curve> curves(static_cast<std::size_t>(channels));
    if (scene_.version < 2) {
        std::size_t keys = count(next());
        for (std::size_t k = 0; k < keys; ++k) {
            // The order of these two calls matters, because each moves the cursor: the values come
            // first, then the spline line.
            const Line &values = next();
            const Line &spline = next();
            // In version 1 all channels share the key's time, shape and spline numbers, and only
            // the value differs. Channel c takes word c of the values line, so a line shorter than
            // the channel count fails.
            for (std::size_t c = 0; c < curves.size(); ++c) {
                Key key = oldKey(spline, true);
                key.value = number(values, c);
                curves[c].keys.push_back(key);
            }
        }
    } else {
        for (Curve &curve : curves) {
            std::size_t keys = count(next());
            for (std::size_t k = 0; k < keys; ++k) curve.keys.push_back(oldKey(next(), false));
        }
    }
    for (Curve &curve : curves) {
        std::stable_sort(curve.keys.begin(), curve.keys.end(),
                         [](const Key &a, const Key &b) { return a.time < b.time; });
        // unique() keeps the first of several keys at one time, so here the earlier line in the
        // file stays, unlike in envelopeBlock().
        curve.keys.erase(std::unique(curve.keys.begin(), curve.keys.end(),
                                     [](const Key &a, const Key &b) { return a.time == b.time; }),
                         curve.keys.end());
    }
    // The behavior line follows the whole group of channels, so it can be read only now, with the
    // cursor past the last key.
    behaviours(curves);
    return curves;
}

// "Keyword value" or "Keyword (envelope)" with the envelope after it; values scaled (an
// angle: degrees to radians for a number, and for an old scene's keys).
Animated Reader::animated(const Line &l, double scale, bool angle)
{
    // With "(envelope)" this also consumes the lines that follow. Callers therefore run it before
    // they ask whether there is an item to fill; otherwise those lines would be left over for
    // read() to take as keys.
    Animated a;
    if (l.words.size() > 1 && l.words[1] == "(envelope)") {
        Curve c;
        if (old()) {
            std::vector<Curve> curves = oldChannels(l.number, false);
            if (curves.empty()) fail(l.number, l.words[0] + ": an envelope without a channel");
            c = curves[0];
        } else {
            c = envelopeBlock(l.number);
        }
        // A plain "ConeAngle 30" becomes 0.5236 radians below, and so does a key of 30 in an old
        // scene. From version 3 on an angle's keys are kept unscaled, as they are already in
        // radians.
        if (!angle || old())
            for (Key &k : c.keys) k.value *= scale;
        a.curve = std::move(c);
    } else {
        a.value = number(l, 1) * scale;
    }
    return a;
}

void Reader::motion(const Line &l)
{
    if (old()) return oldMotion(l);
    // NumChannels, then each Channel with its envelope, until a line that is neither.
    Item *item = currentItem();
    while (at_ < lines_.size()) {
        // The line is only looked at. The cursor moves once it proves to belong to the motion, so
        // the first foreign line is left for read().
        const Line &n = lines_[at_];
        if (n.words.empty()) {
            ++at_;
            continue;
        }
        if (n.words[0] == "NumChannels") {
            ++at_;
        } else if (n.words[0] == "Channel") {
            ++at_;
            int index = integer(n, 1);
            Curve c = envelopeBlock(n.number);
            // The envelope is read even without an item or with a channel number out of range,
            // since its lines have to be passed either way.
            if (item && index >= 0 && index < kChannels)
                item->motion[static_cast<std::size_t>(index)].curve = std::move(c);
        } else {
            return;
        }
    }
}

void Reader::oldMotion(const Line &l)
{
    // Read before the test for an item, so that a motion belonging to nothing still leaves the
    // cursor after its numbers.
    std::vector<Curve> curves = oldChannels(l.number, true);
    Item *item = currentItem();
    if (!item) return;
    for (std::size_t c = 0; c < curves.size(); ++c) {
        // Channels 3 to 5 are the rotation, which old scenes give in degrees: a key of 90 becomes
        // 1.571.
        if (c >= 3 && c < 6)
            for (Key &k : curves[c].keys) k.value *= kDegree;
        item->motion[c].curve = std::move(curves[c]);
    }
}

// Version 1's EndBehavior (0 reset, 1 stop, 2 repeat) and version 2's Pre/PostBehavior
// (a pair per channel), on the line after the motion or envelope they end.
void Reader::behaviours(std::vector<Curve> &curves)
{
    // Looks ahead with its own index. at_ moves only if the line is a behavior line, so any other
    // keyword remains for the caller.
    std::size_t at = at_;
    while (at < lines_.size() && lines_[at].words.empty()) ++at;
    if (at >= lines_.size()) return;
    const Line &l = lines_[at];
    if (l.words[0] == "EndBehavior") {
        int b = integer(l, 1);
        if (b < 0 || b > 2) fail(l.number, "EndBehavior " + l.words[1] + " (0 to 2)");
        // One number serves every channel and sets only what happens after the last key; `pre`
        // keeps its default.
        for (Curve &c : curves) c.post = b;
    } else if (l.words[0] == "Pre/PostBehavior") {
        // Channel c has words 1 + 2c and 2 + 2c, so channel 1 reads words 3 and 4. Channels
        // without a full pair keep their defaults.
        for (std::size_t c = 0; c < curves.size() && 2 + 2 * c < l.words.size(); ++c) {
            int pre = integer(l, 1 + 2 * c), post = integer(l, 2 + 2 * c);
            if (!knownBehavior(pre) || !knownBehavior(post))
                fail(l.number, "Pre/PostBehavior: " + l.rest(1) + " (each 0 to 5)");
            curves[c].pre = pre;
            curves[c].post = post;
        }
    } else {
        return;
    }
    at_ = at + 1;
}

// An item of a type by its ID: by the IDs the file gave (version 4 on), else by place.
int Reader::findItem(ItemType type, std::uint32_t id, bool byId) const
{
    auto search = [&](const auto &list) {
        // From version 4 on the stored IDs decide, whether read from the file or made by add(),
        // and the first match wins. A linear search is enough, as this runs once per reference.
        if (byId) {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i].id == id) return static_cast<int>(i);
            return -1;
        }
        // Without IDs in the file the low 28 bits are the place in the list: 0x20000002 is the
        // third light, and a place past the end finds nothing.
        std::uint32_t index = id & 0x0fffffffu;
        return index < list.size() ? static_cast<int>(index) : -1;
    };
    switch (type) {
        case ItemType::Object:
            return search(scene_.objects);
        case ItemType::Light:
            return search(scene_.lights);
        case ItemType::Camera:
            return search(scene_.cameras);
        default:
            return -1;
    }
}

// Parents and exclusions name items anywhere in the file, later ones too: resolved once
// it is read. A parent that would make a loop is cut there.
void Reader::resolve()
{
    bool byId = scene_.version >= 4;
    auto each = [&](const std::function<void(Item &, ItemType, int)> &f) {
        for (std::size_t i = 0; i < scene_.objects.size(); ++i)
            f(scene_.objects[i], ItemType::Object, static_cast<int>(i));
        for (std::size_t i = 0; i < scene_.lights.size(); ++i)
            f(scene_.lights[i], ItemType::Light, static_cast<int>(i));
        for (std::size_t i = 0; i < scene_.cameras.size(); ++i)
            f(scene_.cameras[i], ItemType::Camera, static_cast<int>(i));
    };
    auto itemAt = [&](ItemType t, int i) -> Item * {
        auto k = static_cast<std::size_t>(i);
        if (t == ItemType::Object) return &scene_.objects[k];
        if (t == ItemType::Light) return &scene_.lights[k];
        return &scene_.cameras[k];
    };
    // The first pass only turns references into a type and an index. A reference that finds
    // nothing leaves its item unparented with a note, and the scene still loads.
    each([&](Item &item, ItemType, int) {
        if (!item.parentRef) return;
        std::uint32_t top = item.parentRef->id >> 28;
        if (top == 4) {
            note(item.parentRef->line,
                 "\"" + item.name + "\": its parent is a bone, not read here");
            return;
        }
        ItemType t = top == 1 ? ItemType::Object : top == 2 ? ItemType::Light : ItemType::Camera;
        // A top digit outside 1 to 3 names no type known here. It must not reach findItem(),
        // because the line above lets it fall through to Camera.
        int found = top >= 1 && top <= 3 ? findItem(t, item.parentRef->id, byId) : -1;
        if (found < 0) {
            note(item.parentRef->line, "\"" + item.name + "\": no parent item " +
                                           std::to_string(item.parentRef->id) +
                                           "; left unparented");
            return;
        }
        item.parentType = t;
        item.parent = found;
    });
    // The second pass needs every parent set, so it cannot be merged with the first. If A and B
    // are each other's parent, A is visited first and cut, and B keeps A as its parent.
    each([&](Item &item, ItemType type, int index) {
        // Up the chain: back at the item within as many steps as there are items is a loop.
        std::size_t total = scene_.objects.size() + scene_.lights.size() + scene_.cameras.size();
        ItemType t = item.parentType;
        int p = item.parent;
        // The step limit matters for an item that hangs below a loop without being in it. With A
        // under B, and B and C in a loop, the walk from A never returns to A and would not end;
        // the loop is cut when B or C is visited.
        for (std::size_t step = 0; p >= 0 && step <= total; ++step) {
            if (t == type && p == index) {
                note(item.parentRef ? item.parentRef->line : item.line,
                     "\"" + item.name + "\": its parents make a loop; left unparented");
                item.parent = -1;
                return;
            }
            Item *up = itemAt(t, p);
            t = up->parentType;
            p = up->parent;
        }
    });
    for (ObjectItem &o : scene_.objects)
        for (const ItemRef &ref : o.excludedRefs) {
            // Only IDs with the top digit 2 are lights; any other is noted and excludes nothing.
            int found = (ref.id >> 28) == 2 ? findItem(ItemType::Light, ref.id, byId) : -1;
            if (found >= 0)
                o.excludedLights.push_back(found);
            else
                note(ref.line, "\"" + o.name + "\": ExcludeLight names no light");
        }
}

// Settings the host's renderer has not: noted where the scene turns them on.
struct Unrendered {
    // Compared whole with a line's first word, so a longer keyword that merely starts this way
    // does not match.
    const char *keyword;
    const char *what;
};
const Unrendered kUnrendered[] = {
    {"EnableRadiosity", "radiosity"},
    {"EnableCaustics", "caustics"},
    {"EnableVolumetricLights", "volumetric lights"},
    {"VolumetricLighting", "volumetric lighting"},
    {"LensFlare", "lens flare"},
    {"MotionBlur", "motion blur"},
    {"DepthOfField", "depth of field"},
    {"FogType", "fog"},
    {"FieldRendering", "field rendering"},
    {"LimitedRegion", "limited region"},
    {"ReflectionType", "reflection backdrop"},
    {"TargetItem", "targeting (the item keeps its own rotation)"},
    {"GoalItem", "IK goals"},
};

// LWSC, then the version.
void Reader::header()
{
    // Blank lines are allowed before LWSC and before the version. The cursor ends just past the
    // version, where read() takes over, and all later choices of syntax depend on the number
    // stored here.
    std::size_t first = 0;
    while (first < lines_.size() && lines_[first].words.empty()) ++first;
    if (first >= lines_.size() || lines_[first].words[0] != "LWSC")
        fail(first < lines_.size() ? lines_[first].number : 1,
             "not a LightWave scene (no LWSC header)");
    at_ = first + 1;
    while (at_ < lines_.size() && lines_[at_].words.empty()) ++at_;
    if (at_ >= lines_.size()) fail(lines_[first].number, "no scene version after LWSC");
    scene_.version = integer(lines_[at_], 0);
    if (scene_.version < 1) fail(lines_[at_].number, "scene version " + lines_[at_].words[0]);
    if (scene_.version > 5)
        note(lines_[at_].number, "scene version " + std::to_string(scene_.version) +
                                     " read as version 5 (later light units may differ)");
    ++at_;
}

// The scene's own keys: blocks and plug-ins skipped, items added, the frame range, the
// ambient light and backdrop, the render's globals. False for a key of none of these.
bool Reader::sceneLine(const Line &l)
{
    // The first word exists because read() skips blank lines. Returning true ends the chain of
    // handlers for this line, even where the value was dropped for want of an item.
    const std::string &k = l.words[0];
    if (k[0] == '{') {
        skipBlock(l.number);
    } else if (k == "Plugin") {
        skipPlugin(l);
    } else if (k == "LoadObjectLayer" || k == "LoadObject" || k == "AddNullObject") {
        add(ItemType::Object, l);
    } else if (k == "AddLight") {
        add(ItemType::Light, l);
    } else if (k == "AddCamera") {
        add(ItemType::Camera, l);
    } else if (k == "ObjectMotion" || k == "LightMotion") {
        motion(l);
    } else if (k == "CameraMotion") {
        // Called for its effect: in a version 1 scene it makes the implicit camera, or turns back
        // to it, so that the motion goes to the camera and not to the last object or light.
        camera();
        motion(l);
    } else if (k == "FirstFrame") {
        scene_.firstFrame = integer(l, 1);
    } else if (k == "LastFrame") {
        scene_.lastFrame = integer(l, 1);
        lastFrameGiven_ = true;
    } else if (k == "FrameStep") {
        scene_.frameStep = integer(l, 1);
        // A step below 1 would never move from the first frame towards the last.
        if (scene_.frameStep < 1) fail(l.number, "FrameStep " + l.words[1] + " (from 1)");
    } else if (k == "FramesPerSecond") {
        scene_.fps = number(l, 1);
        // oldKey() divides by this rate, so zero and negative rates are refused.
        if (!(scene_.fps > 0)) fail(l.number, "FramesPerSecond " + l.words[1]);
    } else if (k == "AmbientColor") {
        scene_.ambientColor = color(l);
    } else if (k == "AmbientIntensity" || k == "AmbIntensity") {
        scene_.ambientIntensity = animated(l, 1.0, false);
    } else if (k == "BackdropColor") {
        scene_.backdrop = color(l);
    } else if (k == "SolidBackdrop") {
        if (integer(l, 1) == 0) note(l.number, "gradient backdrop (its backdrop colour renders)");
    } else if (k == "CurrentCamera") {
        scene_.currentCamera = integer(l, 1);
    } else if (k == "Antialiasing") {
        scene_.antialiasing = integer(l, 1);
    } else if (k == "GlobalFrameSize") {
        scene_.globalWidth = integer(l, 1);
        scene_.globalHeight = integer(l, 2);
    } else if (k == "GlobalMultiplier") {
        scene_.globalMultiplier = number(l, 1);
    } else if (k == "GlobalPixelAspect") {
        scene_.globalPixelAspect = number(l, 1);
    } else {
        return false;
    }
    return true;
}

// The current item's parent and pivot, whatever its kind.
bool Reader::itemLine(const Line &l)
{
    const std::string &k = l.words[0];
    if (k == "ParentItem") {
        // Only the ID and its line are stored, as the parent may be added further down the file.
        if (Item *item = currentItem()) item->parentRef = ItemRef{hexId(l, 1), l.number};
    } else if (k == "ParentObject") {
        // The oldest scenes count objects from 1.
        int n = integer(l, 1);
        // ParentObject 3 becomes 0x10000002, the place of the third object, so that resolve()
        // handles both forms of parent alike. A number below 1 sets no parent.
        if (Item *item = currentItem(); item && n >= 1)
            item->parentRef =
                ItemRef{0x10000000u | static_cast<std::uint32_t>(n - 1) % 0x10000000u, l.number};
    } else if (k == "PivotPosition" || k == "PivotPoint") {
        if (Item *item = currentItem()) item->pivot = {number(l, 1), number(l, 2), number(l, 3)};
    } else if (k == "PivotRotation") {
        if (Item *item = currentItem())
            item->pivotRotation = {number(l, 1) * kDegree, number(l, 2) * kDegree,
                                   number(l, 3) * kDegree};
    } else {
        return false;
    }
    return true;
}

// The current object's dissolve, shadows and excluded lights.
bool Reader::objectLine(const Line &l)
{
    const std::string &k = l.words[0];
    ObjectItem *object = current(scene_.objects, ItemType::Object);
    if (k == "ObjectDissolve" || k == "ObjDissolve") {
        Animated a = animated(l, 1.0, false);
        if (object) object->dissolve = std::move(a);
    } else if (k == "ShadowOptions") {
        if (object) object->shadowOptions = static_cast<unsigned>(integer(l, 1));
    } else if (k == "ExcludeLight") {
        // Before version 3 the line is accepted but has no effect.
        if (object && scene_.version >= 3)
            object->excludedRefs.push_back(ItemRef{hexId(l, 1), l.number});
    } else {
        return false;
    }
    return true;
}

// The current light's name, color, intensity, kind, falloff and cone, shadows and what it
// affects.
bool Reader::lightLine(const Line &l)
{
    const std::string &k = l.words[0];
    LightItem *light = current(scene_.lights, ItemType::Light);
    if (k == "LightName") {
        if (light) light->name = l.rest(1);
    } else if (k == "LightColor") {
        if (light) light->color = color(l);
    } else if (k == "LightIntensity" || k == "LgtIntensity") {
        Animated a = animated(l, 1.0, false);
        if (light) light->intensity = std::move(a);
    } else if (k == "LightType") {
        // Provisional where the light also has a handler plug-in, whose name replaces this number
        // in noteUnrendered().
        if (light) light->type = integer(l, 1);
    } else if (k == "LightFalloffType" || k == "LightFalloff") {
        if (light) light->falloff = integer(l, 1);
    } else if (k == "LightRange") {
        Animated a = animated(l, 1.0, false);
        if (light) light->range = a.value;
        if (light && a.curve) note(l.number, "\"" + light->name + "\": animated range left out");
    } else if (k == "LightConeAngle" || k == "ConeAngle") {
        Animated a = animated(l, kDegree, true);
        if (light) light->cone = std::move(a);
    } else if (k == "LightEdgeAngle" || k == "EdgeAngle") {
        Animated a = animated(l, kDegree, true);
        if (light) light->edge = std::move(a);
    } else if (k == "ShadowType") {
        if (light) light->shadowType = integer(l, 1);
    } else if (k == "AffectDiffuse") {
        if (light) light->affectDiffuse = integer(l, 1) != 0;
    } else if (k == "AffectSpecular") {
        if (light) light->affectSpecular = integer(l, 1) != 0;
    } else {
        return false;
    }
    return true;
}

// The current camera's name, zoom, frame and pixels, aperture and samples.
bool Reader::cameraLine(const Line &l)
{
    const std::string &k = l.words[0];
    if (k == "CameraName") {
        // camera() is used rather than current() throughout this method, so that in version 1 the
        // first camera setting brings the implicit camera into being.
        if (CameraItem *c = camera()) c->name = l.rest(1);
    } else if (k == "ZoomFactor") {
        Animated a = animated(l, 1.0, false);
        if (CameraItem *c = camera()) c->zoom = std::move(a);
    } else if (k == "FrameSize" || k == "CustomSize") {
        if (CameraItem *c = camera()) {
            c->width = integer(l, 1);
            c->height = integer(l, 2);
            if (c->width < 1 || c->height < 1) fail(l.number, k + " " + l.rest(1));
        }
    } else if (k == "ResolutionMultiplier") {
        if (CameraItem *c = camera()) c->multiplier = number(l, 1);
    } else if (k == "PixelAspect" || k == "CustomPixelRatio") {
        if (CameraItem *c = camera()) c->pixelAspect = number(l, 1);
    } else if (k == "PixelAspectRatio") {
        // Old scenes: -1 custom (CustomPixelRatio follows), 2 square; others are video
        // formats not listed here.
        int code = integer(l, 1);
        if (code != -1 && code != 2)
            note(l.number, "pixel aspect code " + l.words[1] + " read as square");
    } else if (k == "ApertureHeight") {
        if (CameraItem *c = camera()) c->apertureHeight = number(l, 1);
    } else if (k == "AASamples") {
        if (CameraItem *c = camera()) c->aaSamples = integer(l, 1);
    } else if (k == "UseGlobalResolution") {
        if (CameraItem *c = camera()) c->useGlobalResolution = integer(l, 1) != 0;
    } else {
        return false;
    }
    return true;
}

// A key the reader does not take: said where it asks for something not rendered here.
void Reader::noteIfUnrendered(const Line &l)
{
    // The value is compared as text: "0", "0.0" or no value counts as switched off and passes
    // silently. "FogType 1" gives the note "fog is not rendered here".
    for (const Unrendered &u : kUnrendered)
        if (l.words[0] == u.keyword && l.words.size() > 1 && l.words[1] != "0" &&
            l.words[1] != "0.0")
            note(l.number, std::string(u.what) + " is not rendered here");
}

SceneFile Reader::read()
{
    header();
    while (at_ < lines_.size()) {
        const Line &l = lines_[at_++];
        if (l.words.empty()) continue;
        // The handlers are tried in turn until one takes the key, so each line is acted on at most
        // once. Keys that none takes and the table does not list are ignored without a note.
        if (!sceneLine(l) && !itemLine(l) && !objectLine(l) && !lightLine(l) && !cameraLine(l))
            noteIfUnrendered(l);
    }
    // A scene that gives no last frame renders its first frame alone.
    if (!lastFrameGiven_) scene_.lastFrame = scene_.firstFrame;
    if (scene_.lastFrame < scene_.firstFrame)
        note(0, "LastFrame before FirstFrame: the first frame alone renders");
    // This has to wait until the pass is over, when all items exist and the lists no longer grow.
    resolve();
    noteUnrendered();
    // The scene is a member, so a plain return would copy it.
    return std::move(scene_);
}

// Lights of kinds the host has not, and what its lights and cameras leave out.
void Reader::noteUnrendered()
{
    // A name's position here is its light type number, so SpotLight becomes 2 and AreaLight 4.
    static const char *const kLightKinds[] = {"DistantLight", "PointLight", "SpotLight",
                                              "LinearLight", "AreaLight"};
    for (LightItem &l : scene_.lights) {
        if (!l.handler.empty()) {
            auto kind = std::find(std::begin(kLightKinds), std::end(kLightKinds), l.handler);
            // 100 stands for a handler not in the table. Like any type outside 0 to 2, it leads to
            // the note that the light is left out.
            l.type = kind == std::end(kLightKinds) ? 100 : static_cast<int>(kind - kLightKinds);
        }
        std::string name = "light \"" + l.name + "\"";
        if (l.type < 0 || l.type > 2) {
            static const char *const kNames[] = {"", "", "", "linear", "area"};
            std::string kind = l.type == 3 || l.type == 4 ? kNames[l.type]
                               : l.handler.empty()        ? "type " + std::to_string(l.type)
                                                          : l.handler;
            note(l.line, name + ": " + kind + " lights are not rendered here; left out");
            // The notes below describe how a light renders, so they do not apply to one that is
            // left out.
            continue;
        }
        if (l.shadowType == 2) note(l.line, name + ": shadow map rendered as ray-traced shadows");
        if (l.falloff != 0) note(l.line, name + ": distance falloff is not rendered here");
    }
    for (const CameraItem &c : scene_.cameras)
        if (!c.handler.empty() && c.handler != "Perspective")
            note(c.line, "camera \"" + c.name + "\": " + c.handler + " rendered as perspective");
    for (const ObjectItem &o : scene_.objects) {
        if (o.shadowOptions != 7 && !o.null)
            note(o.line, "object \"" + o.name + "\": shadow options " +
                             std::to_string(o.shadowOptions) +
                             " (every object casts and receives shadows here)");
        // A dissolve of exactly 0 or 1 gets no note. An envelope is noted whatever its keys hold,
        // as it may pass through values between the two.
        if (o.dissolve.curve || (o.dissolve.value > 0 && o.dissolve.value < 1))
            note(o.line,
                 "object \"" + o.name +
                     "\": partial dissolve renders solid (fully dissolved, it is left out)");
    }
}

}  // namespace

// Each call uses its own Reader, so nothing carries over between files. `name` labels the scene
// and its errors; no file is opened here.
SceneFile readSceneFile(const std::string &text, const std::string &name)
{
    return Reader(text, name).read();
}

}  // namespace hostsim::lws
