// Materials of OBJ/MTL and glTF files as the host's surfaces. The importer's tables give
// an OBJ's values; a glTF's materials and every map statement of a material library are
// read from the files themselves, since the importer keeps neither all their keys (a
// glTF's emissive strength) nor all a map statement's options.
#include "mesh_materials.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include <assimp/material.h>

#include "bounded_file.h"
#include "model/gloss_curve.h"
#include "model/image_projection.h"
#include "model/text_case.h"
#include "scene_file.h"

namespace preview {

namespace {

using nlohmann::json;

// The three colour channels averaged with equal weight, alpha ignored, for host channels that hold
// one number: (0.9, 0.6, 0.3) gives 0.6. Red is widened to double first, so the whole sum is made
// in double.
double mean(const aiColor4D &c) { return (double(c.r) + c.g + c.b) / 3; }

// Up to six significant digits with no trailing zeros, so a cutoff of 0.5 reads as "0.5" in a
// warning. The buffer holds the longest text %g can give.
std::string number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// What a material leaves out, gathered into its one warning.
struct Left {
    // A reference to the material's own text: several calls add to one string, which must outlive
    // this object.
    std::string &text;
    // Appends a reason after "; ", counting those 2 bytes whether or not they are needed. A reason
    // that would pass the limit is skipped whole rather than cut, and a shorter one after it may
    // still fit.
    void operator()(const std::string &why)
    {
        if (text.size() + why.size() + 2 <= SceneLimits::kStringBytes)
            text += (text.empty() ? "" : "; ") + why;
    }
};

// A map's file path as written, resolved against the mesh file's folder.
std::string besideMesh(std::string path, const std::string &meshFile)
{
    // Backslashes must go before the path is tested and joined, so that a leading one counts as
    // absolute too: tex\wood.png named by /models/chair.obj becomes /models/tex/wood.png.
    std::replace(path.begin(), path.end(), '\\', '/');  // as some exporters write paths
    auto slash = meshFile.rfind('/');
    // An empty or absolute path is returned without a folder, and so is any path when the mesh's
    // own name has no folder; that one stays relative to the working directory.
    return path.empty() || path[0] == '/' || slash == std::string::npos
               ? path
               : meshFile.substr(0, slash + 1) + path;
}

// A map's image path, or why it is not taken.
bool takePath(FileMap &map, const std::string &path, const std::string &meshFile,
              const std::string &what, Left &left)
{
    // The length is tested on the resolved path, so the mesh's folder counts towards the limit. On
    // failure map.image already holds the long path, so a caller must not keep the map when this
    // returns false.
    map.image = besideMesh(path, meshFile);
    if (map.image.size() <= SceneLimits::kStringBytes) return true;
    left(what + "'s path is longer than " + std::to_string(SceneLimits::kStringBytes) + " bytes");
    return false;
}

// The material's channels from the importer's keys (OBJ/MTL Kd, Ks, Ns, d/Tr, Ni, Ke).
// Values outside what the host takes are held within it; a value that is not a number
// leaves the host's default.
hostsim::RenderChannels importerChannels(const aiMaterial &m)
{
    // Each channel starts at the host's default, and the two helpers below write only when they
    // have a usable value. A missing key therefore needs no handling of its own.
    hostsim::RenderChannels c;
    auto number = [&](const char *key, unsigned type, unsigned index, double lo, double hi,
                      double &out) {
        // The finite test must come before the clamp: std::clamp on a NaN would hand the NaN on,
        // while here `out` keeps what it held.
        ai_real v;
        if (m.Get(key, type, index, v) != AI_SUCCESS || !std::isfinite(v)) return false;
        out = std::clamp(double(v), lo, hi);
        return true;
    };
    auto colour = [&](const char *key, unsigned type, unsigned index, aiColor4D &out) {
        aiColor4D v;
        if (m.Get(key, type, index, v) != AI_SUCCESS) return false;
        // One component that is not finite refuses the whole colour, so a surface never gets a mix
        // of file and default components. Alpha is passed through untested; the callers here use
        // red, green and blue only.
        if (!std::isfinite(v.r) || !std::isfinite(v.g) || !std::isfinite(v.b)) return false;
        out = aiColor4D(std::clamp(v.r, 0.0f, 1e6f), std::clamp(v.g, 0.0f, 1e6f),
                        std::clamp(v.b, 0.0f, 1e6f), v.a);
        return true;
    };
    aiColor4D col;
    if (colour(AI_MATKEY_COLOR_DIFFUSE, col)) {
        c.color[0] = col.r;
        c.color[1] = col.g;
        c.color[2] = col.b;
    }
    // The host's luminosity is a single number, so an emissive colour gives its brightness and
    // loses its hue.
    if (colour(AI_MATKEY_COLOR_EMISSIVE, col)) c.luminosity = mean(col);
    double opacity = 1.0;
    // Opacity and transparency are complements: an opacity of 0.25 becomes a transparency of 0.75.
    // Without the key the host's default transparency stays, not 1 - 1.
    if (number(AI_MATKEY_OPACITY, 0, 1, opacity)) c.transparency = 1 - opacity;
    if (colour(AI_MATKEY_COLOR_SPECULAR, col)) c.specular = mean(col);
    // The shininess is a highlight exponent, held to 0 to 1e9 before the host's curve turns it
    // into a glossiness.
    double shininess = 0;
    if (number(AI_MATKEY_SHININESS, 0, 1e9, shininess))
        c.glossiness = hostsim::glossinessOfExponent(shininess);
    // The result can be ignored, since a failed read leaves c.eta at its default. The lower bound
    // of 0.01 keeps the index above zero.
    number(AI_MATKEY_REFRACTI, 0.01, 100, c.eta);
    return c;
}

// ---- OBJ material libraries -------------------------------------------------------

bool isNumber(const std::string &w)
{
    // The empty word needs its own test: strtod would stop where it began, which is also the end,
    // and the word would pass. The whole word must be used up, so "2.5" is a number and "2.png" is
    // not.
    if (w.empty()) return false;
    char *end = nullptr;
    std::strtod(w.c_str(), &end);
    return end == w.c_str() + w.size();
}

// Unlike isNumber, this also asks for a finite value: "inf" and "nan" pass isNumber, then come out
// here as the fallback.
double numberOf(const std::string &w, double fallback)
{
    char *end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    return end == w.c_str() + w.size() && std::isfinite(v) ? v : fallback;
}

// Each map statement: the channel it lays its image over (empty: left out, with why).
struct MtlMapRow {
    // In lower case, since mtlMaterial lowers a statement's first word before comparing.
    const char *keyword;
    // Null for a map that is left out. Such a row must have a `why`, because mtlMaterial joins it
    // to the warning without testing it for null.
    const char *channel;
    const char *why;  // why it is left out
};
// The loop that searches this table does not stop at a match, so a keyword given twice would take
// its last row. A map statement found neither here nor in kMtlLeft is reported as a key the host
// does not have.
const MtlMapRow kMtlMaps[] = {
    {"map_kd", "color", nullptr},
    {"map_ks", "specularity", nullptr},
    {"map_ns", "glossiness", nullptr},
    {"map_d", "transparency", nullptr},
    {"map_ke", "luminosity", nullptr},
    {"bump", "bump", nullptr},
    {"map_bump", "bump", nullptr},
    {"refl", "reflection", nullptr},
    {"map_ka", nullptr, "the host's surfaces have no ambient colour"},
    {"disp", nullptr, "the host's surfaces are not displaced"},
    {"decal", nullptr, "the host has no decal channel"},
    {"norm", nullptr, "the host has no normal channel"},
    {"map_pr", nullptr, "its roughness maps are a glTF's, not an MTL's"},
    {"map_pm", nullptr, "its metallic maps are a glTF's, not an MTL's"},
    {"map_ps", nullptr, "the host has no sheen channel"},
    {"map_aat", nullptr, "the host draws every map smoothed"},
};
// The statements taken as the importer reads them, and those left out, with why.
const char *const kMtlTaken[] = {"newmtl", "kd", "ks", "ke", "ns", "d", "tr", "ni"};
// A statement that is not a map and is not taken, with the reason given beside its name in the
// list of dropped keys. The keyword is in lower case, as for the maps.
struct MtlLeftRow {
    const char *keyword;
    const char *why;
};
// Only the wording of the warning depends on this table: a keyword missing from it is dropped all
// the same, with the general reason.
const MtlLeftRow kMtlLeft[] = {
    {"ka", "the host's surfaces have no ambient colour"},
    {"tf", "the host's transparency has no colour filter"},
    {"illum", "the host shades every surface its one way"},
    {"sharpness", "the host's reflections are not blurred by a sharpness"},
    {"pr", "a roughness is a glTF's key, not an MTL's"},
    {"pm", "a metallic factor is a glTF's key, not an MTL's"},
    {"ps", "the host has no sheen channel"},
    {"pc", "the host has no clear coat"},
    {"pcr", "the host has no clear coat"},
    {"aniso", "the host's highlights are round"},
    {"anisor", "the host's highlights are round"},
};

// A map statement's options: taken into the map, or named as left out.
void mapOptions(const std::vector<std::string> &w, std::size_t &at, FileMap &map,
                const std::string &keyword, std::vector<std::string> &dropped)
{
    // Takes up to `most` numbers and stops at the first word that is not one, as MTL lets trailing
    // values be left out. In "-s 2 wood.png" it takes the 2 and leaves the file name. An infinite
    // or NaN word is consumed as 0.
    auto numbers = [&](std::size_t most) {
        std::vector<double> v;
        while (v.size() < most && at < w.size() && isNumber(w[at]))
            v.push_back(numberOf(w[at++], 0));
        return v;
    };
    // The options end at the first word that is not a dash followed by something other than a
    // number; what is left from `at` on is the image's path. The isNumber test keeps a surplus
    // value such as -0.5 from being read as an option.
    while (at < w.size() && w[at].size() > 1 && w[at][0] == '-' && !isNumber(w[at])) {
        std::string option = hostsim::lower(w[at++]);
        if (option == "-s" || option == "-o") {
            std::vector<double> v = numbers(3);
            // Values left out are neutral, 1 for a scale and 0 for an offset: "-s 2" doubles u and
            // leaves v alone. A third value, for w, is consumed so that it does not become part of
            // the path, then ignored.
            double u = v.size() > 0 ? v[0] : option == "-s" ? 1 : 0;
            double t = v.size() > 1 ? v[1] : option == "-s" ? 1 : 0;
            // The image's pattern scaled and moved: u' = s u + o, v' = s v + o.
            if (option == "-s") {
                // uvTransform is two rows of three, u' from entries 0 to 2 and v' from 3 to 5. A
                // scale multiplies a row's offset as well as its factor.
                map.uvTransform[0] *= u;
                map.uvTransform[2] *= u;
                map.uvTransform[4] *= t;
                map.uvTransform[5] *= t;
            } else {
                map.uvTransform[2] += u;
                map.uvTransform[5] += t;
            }
        } else if (option == "-clamp") {
            // Clamped, the picture lies once over 0 to 1 and leaves the channel beyond.
            const bool on = at < w.size() && hostsim::lower(w[at++]) == "on";
            map.wrap[0] = map.wrap[1] = on ? hostsim::kWrapReset : hostsim::kWrapRepeat;
        } else if (option == "-bm") {
            // The number is consumed even when the map is not a bump map; otherwise it would be
            // taken for the start of the path.
            std::vector<double> v = numbers(1);
            if (map.channel == "bump")
                map.amplitude = v.empty() ? 1.0 : v[0];
            else
                dropped.push_back(keyword + "'s -bm (a bump map's alone)");
        } else if (option == "-imfchan") {
            // "l" is accepted without a change, so the map keeps the component it started with.
            // Any other letter, or none, is reported.
            std::string c = at < w.size() ? hostsim::lower(w[at++]) : std::string();
            if (c == "r" || c == "g" || c == "b")
                map.component = c == "r" ? 0 : c == "g" ? 1 : 2;
            else if (c != "l")
                dropped.push_back(keyword + "'s -imfchan " + c +
                                  " (an image's red, green, blue or luminance only)");
        } else {
            // -blendu, -blendv, -cc, -texres, -type take a word; -boost one number, -mm
            // two, -t three.
            std::size_t most = option == "-boost" ? 1
                               : option == "-mm"  ? 2
                               : option == "-t"   ? 3
                                                  : 0;
            // An option with a word for its value, or an unknown one, skips the next word only if
            // another follows it. The last word is kept as the image's name: in "-blendu wood.png"
            // the path survives.
            if (most)
                numbers(most);
            else if (at + 1 < w.size())
                ++at;
            dropped.push_back(keyword + "'s " + option);
        }
    }
}

// Goes through one material's statements in file order, adding maps to out.maps and reasons to
// out.left. The plain values (Kd, Ns, d and so on) are not read here: fileMaterial has already
// filled the channels from the importer.
void mtlMaterial(const std::vector<MtlStatement> &lines, const std::string &meshFile,
                 FileMaterial &out)
{
    Left left{out.left};
    std::vector<std::string> dropped;  // keys and options, said together
    for (const MtlStatement &s : lines) {
        if (s.words.empty()) continue;
        std::string keyword = hostsim::lower(s.words[0]);
        const MtlMapRow *row = nullptr;
        for (const MtlMapRow &r : kMtlMaps)
            if (keyword == r.keyword) row = &r;
        if (row) {
            FileMap map;
            // The channel is set before the options are read because mapOptions needs it to decide
            // whether -bm applies.
            map.channel = row->channel ? row->channel : "";
            map.key = s.words[0];
            std::size_t at = 1;
            // Options are read even for a map that will be refused, so that the warning can quote
            // the path without them.
            mapOptions(s.words, at, map, s.words[0], dropped);
            std::string path;
            // The remaining words are joined with single spaces, so an image name with spaces
            // survives, though a run of several spaces becomes one.
            for (; at < s.words.size(); ++at) path += (path.empty() ? "" : " ") + s.words[at];
            if (!row->channel) {
                left("its " + s.words[0] + " \"" + path + "\" is not taken: " + row->why);
                continue;
            }
            if (path.empty()) {
                left("its " + s.words[0] + " names no image");
                continue;
            }
            // The image of map_d holds opacity while its channel is transparency, so its values
            // have to be turned round: white is opaque.
            map.invert = keyword == "map_d";
            // The maps already taken keep their places; only those past the limit are refused,
            // each with its own reason.
            if (out.maps.size() >= FileMaterial::kMostMaps)
                left("its " + s.words[0] + " \"" + path + "\" is not taken: more than " +
                     std::to_string(FileMaterial::kMostMaps) + " maps");
            else if (takePath(map, path, meshFile, "its " + s.words[0], left))
                out.maps.push_back(std::move(map));
            continue;
        }
        if (std::find_if(std::begin(kMtlTaken), std::end(kMtlTaken),
                         [&](const char *k) { return keyword == k; }) != std::end(kMtlTaken))
            continue;
        const char *why = "the host has no such key";
        for (const MtlLeftRow &r : kMtlLeft)
            if (keyword == r.keyword) why = r.why;
        dropped.push_back(s.words[0] + " (" + why + ")");
    }
    if (!dropped.empty()) {
        std::string list;
        for (const std::string &d : dropped) list += (list.empty() ? "" : ", ") + d;
        // Said in one call, so the list fits in the material's warning as a whole or is left out
        // as a whole.
        left("not taken: " + list);
    }
}

// ---- glTF -------------------------------------------------------------------------

const json *member(const json &j, const char *key)
{
    // Testing for an object here lets callers chain lookups on values of any JSON type: a wrong
    // type reads as a missing key. The pointer reaches into the document and lasts as long as it
    // does.
    if (!j.is_object()) return nullptr;
    auto found = j.find(key);
    return found == j.end() ? nullptr : &*found;
}

// A missing key, a value that is not a number and one that is not finite all give the fallback.
// The range is not checked; callers clamp where they need to.
double numberAt(const json &j, const char *key, double fallback)
{
    const json *v = member(j, key);
    return v && v->is_number() && std::isfinite(v->get<double>()) ? v->get<double>() : fallback;
}

// The fallback's length also sets the length required. A baseColorFactor of three numbers against
// a fallback of four is refused whole, so callers may index the result up to the fallback's size.
std::vector<double> numbersAt(const json &j, const char *key, std::vector<double> fallback)
{
    const json *v = member(j, key);
    if (!v || !v->is_array() || v->size() != fallback.size()) return fallback;
    std::vector<double> out;
    for (const json &e : *v) {
        if (!e.is_number() || !std::isfinite(e.get<double>())) return fallback;
        out.push_back(e.get<double>());
    }
    return out;
}

// Follows a glTF index into one of the document's top-level arrays. A null index (the key was
// absent), a negative or fractional one, or one past the end gives null, so a result of member()
// can be passed in unchecked.
const json *element(const json &doc, const char *array, const json *index)
{
    const json *a = member(doc, array);
    if (!a || !a->is_array() || !index || !index->is_number_unsigned() ||
        index->get<std::uint64_t>() >= a->size())
        return nullptr;
    return &(*a)[static_cast<std::size_t>(index->get<std::uint64_t>())];
}

// Gathers 6 bits per character and emits a byte whenever 8 are held. "TQ==" gives 19 and 16, 12
// bits in all: the top 8 are 0x4D, "M", and the last 4 are dropped at the padding. Any character
// outside the alphabet, white space included, clears `ok` and returns nothing.
std::string decodeBase64(const std::string &text, bool &ok)
{
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int have = 0;
    ok = true;
    for (char c : text) {
        if (c == '=') break;
        auto at = alphabet.find(c);
        if (at == std::string::npos) {
            ok = false;
            return {};
        }
        // Bits already emitted are not masked off; they move up and fall off the top of the
        // unsigned value, which is well defined, and the 0xFF below picks out the current byte.
        bits = (bits << 6) | static_cast<unsigned>(at);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += static_cast<char>((bits >> have) & 0xFF);
        }
    }
    return out;
}

// %xx in a URI as its byte.
std::string percentDecoded(const std::string &uri)
{
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // Both characters after the % must be hex digits, which also keeps std::stoi from
        // throwing. "a%20b" becomes "a b", while an incomplete escape such as "50%" is kept as
        // written.
        if (uri[i] == '%' && i + 2 < uri.size() &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// PNG and JPEG are the two image types glTF itself allows; any other gives an empty type, which is
// passed on with the image and not refused here.
std::string typeOfMime(const std::string &mime)
{
    if (mime == "image/png") return "png";
    if (mime == "image/jpeg") return "jpg";
    return "";
}

// Resolves texture references of one glTF document. It holds references and a pointer only, so the
// document, the binary chunk and the image list must outlive it. The methods are const, yet
// embed() still grows `images` through its reference.
struct GltfReader {
    const json &doc;
    // The .glb's binary chunk, or null; it serves a buffer that has no uri.
    const std::string *binary;
    const std::string &meshFile;
    std::vector<EmbeddedImage> &images;

    // The bytes of a buffer view: of the .glb's own chunk, a data URI's, or a file's
    // beside the mesh.
    bool viewBytes(const json &view, std::string &out, std::string &why) const
    {
        const json *buffer = element(doc, "buffers", member(view, "buffer"));
        if (!buffer) {
            why = "its buffer view names no buffer";
            return false;
        }
        std::string data;
        const json *uri = member(*buffer, "uri");
        if (!uri) {
            if (!binary) {
                why = "its buffer has no data";
                return false;
            }
            data = *binary;
        } else if (!uri->is_string()) {
            why = "its buffer's uri is not text";
            return false;
        } else if (!dataUri(uri->get<std::string>(), data, nullptr, why)) {
            try {
                data =
                    readBoundedFile(besideMesh(percentDecoded(uri->get<std::string>()), meshFile),
                                    MeshLimits::kFileBytes, "buffer");
            } catch (const SceneError &e) {
                why = e.what_text();
                return false;
            }
        }
        // A view without a byteLength gets -1 and is refused, while a missing byteOffset means 0.
        // The sum is tested in double, before either becomes a size_t, so huge values cannot wrap
        // round and pass.
        double offset = numberAt(view, "byteOffset", 0), length = numberAt(view, "byteLength", -1);
        if (!(offset >= 0) || !(length >= 0) ||
            offset + length > static_cast<double>(data.size())) {
            why = "its buffer view lies outside its buffer";
            return false;
        }
        out = data.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        return true;
    }

    // A data URI's bytes and type; false (why empty) for a URI that is not one.
    static bool dataUri(const std::string &uri, std::string &out, std::string *type,
                        std::string &why)
    {
        // The return value says only whether this is a data URI. A damaged one also returns true,
        // with the reason in `why`, so that the caller does not go on to open it as a file.
        if (uri.compare(0, 5, "data:") != 0) return false;
        auto comma = uri.find(',');
        // The part between "data:" and the comma. For "data:image/png;base64,..." it is
        // "image/png;base64"; without the 7 characters of ";base64" the type image/png is left.
        std::string head = comma == std::string::npos ? "" : uri.substr(5, comma - 5);
        if (comma == std::string::npos || head.size() < 7 ||
            head.compare(head.size() - 7, 7, ";base64") != 0) {
            why = "its data URI is not base64";
            return true;
        }
        bool ok = true;
        out = decodeBase64(uri.substr(comma + 1), ok);
        if (!ok) why = "its data URI's base64 is damaged";
        if (type) *type = typeOfMime(head.substr(0, head.size() - 7));
        return true;
    }

    // A texture reference (baseColorTexture, ...) as a map over `channel`; false (said in
    // `left`) where its image cannot be had.
    bool map(const json &info, const std::string &channel, const std::string &what, FileMap &out,
             Left &left) const
    {
        out.channel = channel;
        out.key = what;
        const json *texture = element(doc, "textures", member(info, "index"));
        if (!texture) {
            left("its " + what + " names no texture");
            return false;
        }
        // The core `source` is preferred. Only when it gives no image are the texture's extensions
        // looked at, and then just to name them in the warning.
        const json *image = element(doc, "images", member(*texture, "source"));
        if (const json *ext = member(*texture, "extensions"))
            if (ext->is_object() && !image) {
                std::string names;
                for (auto it = ext->begin(); it != ext->end(); ++it)
                    names += (names.empty() ? "" : ", ") + it.key();
                left("its " + what + "'s image is in a form the host does not read (" + names +
                     ")");
                return false;
            }
        if (!image) {
            left("its " + what + " names no image");
            return false;
        }
        // Sampler: repeat, held at the edges, or mirrored.
        if (const json *sampler = element(doc, "samplers", member(*texture, "sampler")))
            for (int k = 0; k < 2; ++k) {
                // Each axis defaults to 10497, repeat, and an unknown value repeats as well. With
                // no sampler the wrap is not touched.
                double w = numberAt(*sampler, k ? "wrapT" : "wrapS", 10497);
                out.wrap[k] = w == 33071   ? hostsim::kWrapEdge
                              : w == 33648 ? hostsim::kWrapMirror
                                           : hostsim::kWrapRepeat;
            }
        out.texCoord = static_cast<int>(std::clamp(numberAt(info, "texCoord", 0), 0.0, 7.0));
        if (const json *ext = member(info, "extensions"); ext && ext->is_object())
            for (auto it = ext->begin(); it != ext->end(); ++it)
                if (it.key() != "KHR_texture_transform")
                    left("its " + what + "'s extension " + it.key() + " is not taken");
        if (const json *ext = member(info, "extensions"))
            if (const json *t = member(*ext, "KHR_texture_transform")) {
                std::vector<double> offset = numbersAt(*t, "offset", {0, 0});
                std::vector<double> scale = numbersAt(*t, "scale", {1, 1});
                double r = numberAt(*t, "rotation", 0);
                // The transform's own texCoord replaces the one on the texture reference, which
                // serves as its fallback.
                out.texCoord =
                    static_cast<int>(std::clamp(numberAt(*t, "texCoord", out.texCoord), 0.0, 7.0));
                // In the file's UV space (v down): T R S, rotation counter-clockwise.
                const double a = std::cos(r) * scale[0], b = std::sin(r) * scale[1],
                             d = -std::sin(r) * scale[0], e = std::cos(r) * scale[1];
                // The host's v runs up (v = 1 - the file's): the same transform seen so.
                double *m = out.uvTransform;
                // With the file's v written as 1 - v, u' = a u + b (1 - v) + offset gives the
                // entries -b and b + offset; turning v' round in the same way gives the second
                // row. For a scale of 2 and nothing else, v' = 2v - 1: the picture's top edge, v =
                // 1, stays at 1.
                m[0] = a;
                m[1] = -b;
                m[2] = b + offset[0];
                m[3] = -d;
                m[4] = e;
                m[5] = 1 - e - offset[1];
            }
        std::string why;
        if (const json *uri = member(*image, "uri")) {
            if (!uri->is_string()) {
                left("its " + what + "'s image uri is not text");
                return false;
            }
            EmbeddedImage held;
            // False here means a plain file reference, which becomes a path beside the mesh; the
            // file is not opened at this point.
            if (!dataUri(uri->get<std::string>(), held.bytes, &held.type, why))
                return takePath(out, percentDecoded(uri->get<std::string>()), meshFile,
                                "its " + what, left);
            // An embedded image whose URI could not be decoded ends here, before embed() can
            // record it with no bytes.
            if (!why.empty()) {
                left("its " + what + " is not taken: " + why);
                return false;
            }
            return embed(*image, std::move(held), out);
        }
        EmbeddedImage held;
        const json *view = element(doc, "bufferViews", member(*image, "bufferView"));
        if (!view || !viewBytes(*view, held.bytes, why)) {
            left("its " + what + " is not taken: " + (view ? why : "its image has no data"));
            return false;
        }
        const json *mime = member(*image, "mimeType");
        held.type = mime && mime->is_string() ? typeOfMime(mime->get<std::string>()) : "";
        return embed(*image, std::move(held), out);
    }

    // An image held in the file, once however many maps take it.
    bool embed(const json &image, EmbeddedImage held, FileMap &out) const
    {
        // `image` must be a reference into the document's own images array, since its index is
        // found by comparing addresses; a copy would match nothing.
        const json *list = member(doc, "images");
        std::size_t index = 0;
        for (; list && index < list->size(); ++index)
            if (&(*list)[index] == &image) break;
        // The index makes the label unique within the file, even where two images share a name.
        // Maps refer to an embedded image by this label, and the search below uses it to find one
        // already held.
        held.label = meshFile + " image " + std::to_string(index);
        const json *name = member(image, "name");
        if (name && name->is_string() && !name->get<std::string>().empty())
            held.label += " \"" + meshName(name->get<std::string>()) + "\"";
        out.image = held.label;
        out.embedded = true;
        for (const EmbeddedImage &i : images)
            if (i.label == held.label) return true;
        images.push_back(std::move(held));
        return true;
    }
};

// Fills the channels, maps and warning of one material straight from the document. An index with
// no material returns with the defaults. Keys that are read must also stand in the `taken` sets
// near the end, or they are reported as not taken.
void gltfMaterial(const json &doc, const std::string *binary, unsigned index,
                  const std::string &meshFile, FileMaterial &out,
                  std::vector<EmbeddedImage> &images)
{
    hostsim::RenderChannels &c = out.channels;
    Left left{out.left};
    const json *materials = member(doc, "materials");
    if (!materials || !materials->is_array() || index >= materials->size()) return;
    const json &m = (*materials)[index];
    GltfReader reader{doc, binary, meshFile, images};
    std::vector<std::string> dropped;
    // Lists the keys of an object that are not in `taken`. A key that has its own warning must be
    // in the set too, or it would be mentioned twice.
    auto others = [&](const json &j, const std::set<std::string> &taken, const std::string &where) {
        if (!j.is_object()) return;
        for (auto it = j.begin(); it != j.end(); ++it)
            if (!taken.count(it.key())) dropped.push_back(where + it.key());
    };
    const json empty = json::object();
    const json *pbr = member(m, "pbrMetallicRoughness");
    // An empty object stands in for a missing block, so the lookups below need no null test and
    // give glTF's defaults.
    if (!pbr) pbr = &empty;
    std::vector<double> base = numbersAt(*pbr, "baseColorFactor", {1, 1, 1, 1});
    for (int k = 0; k < 3; ++k) c.color[k] = std::clamp(base[k], 0.0, 1e6);
    // Both factors default to 1, as glTF has it: a material that writes neither is fully metallic
    // and fully rough, so its reflection is 1.
    const double metal = std::clamp(numberAt(*pbr, "metallicFactor", 1), 0.0, 1.0);
    const double rough = std::clamp(numberAt(*pbr, "roughnessFactor", 1), 0.0, 1.0);
    c.reflection = metal;
    c.glossiness = hostsim::glossinessOfRoughness(rough);
    const json *exts = member(m, "extensions");
    const json *strong = exts ? member(*exts, "KHR_materials_emissive_strength") : nullptr;
    const double strength =
        strong ? std::clamp(numberAt(*strong, "emissiveStrength", 1), 0.0, 1e6) : 1.0;
    std::vector<double> emissive = numbersAt(m, "emissiveFactor", {0, 0, 0});
    // The strength is multiplied in once, here, and serves both the luminosity and the emissive
    // map's factor. A factor of (1, 0.5, 0) at strength 4 becomes (4, 2, 0), and the luminosity is
    // 2.
    for (double &e : emissive) e = std::clamp(e, 0.0, 1e6) * strength;
    c.luminosity = (emissive[0] + emissive[1] + emissive[2]) / 3;
    const json *mode = member(m, "alphaMode");
    const std::string alphaMode = mode && mode->is_string() ? mode->get<std::string>() : "OPAQUE";
    // The base colour's alpha counts only in BLEND mode; in the other modes glTF has it ignored or
    // used for a cutoff.
    if (alphaMode == "BLEND") c.transparency = 1 - std::clamp(base[3], 0.0, 1.0);
    if (alphaMode == "MASK")
        left("its alphaMode MASK (cut off at " + number(numberAt(m, "alphaCutoff", 0.5)) +
             ") is not taken: the host draws no cut-out; the surface is opaque");
    else if (member(m, "alphaCutoff"))
        dropped.push_back("alphaCutoff (of alphaMode MASK only)");
    const json *sides = member(m, "doubleSided");
    c.doubleSided = sides && sides->is_boolean() && sides->get<bool>();

    FileMap map;
    if (const json *t = member(*pbr, "baseColorTexture"))
        if (reader.map(*t, "color", "baseColorTexture", map, left)) {
            std::copy(base.begin(), base.begin() + 3, map.factor);
            out.maps.push_back(map);
        }
    if (const json *t = member(*pbr, "metallicRoughnessTexture")) {
        // One image, two channels: metal in blue, roughness in green.
        if (reader.map(*t, "reflection", "metallicRoughnessTexture", map, left)) {
            // The image is resolved once and the same map pushed twice: component 2 (blue) scaled
            // by the metallic factor, then component 1 (green) scaled by the roughness factor. The
            // `roughness` flag marks that the second holds roughness though its channel is
            // glossiness.
            map.component = 2;
            std::fill(map.factor, map.factor + 3, metal);
            out.maps.push_back(map);
            map.channel = "glossiness";
            map.component = 1;
            map.roughness = true;
            std::fill(map.factor, map.factor + 3, rough);
            out.maps.push_back(map);
        }
    }
    if (const json *t = member(m, "emissiveTexture")) {
        // Started afresh because the glossiness map left its component and roughness flag behind,
        // and map() does not reset them.
        map = FileMap();
        if (reader.map(*t, "luminosity", "emissiveTexture", map, left)) {
            std::copy(emissive.begin(), emissive.end(), map.factor);
            out.maps.push_back(map);
        }
    }
    // Resolved only so that the warning can name the image; the map is not added. Where it cannot
    // be resolved, map() has already given the reason and nothing more is said.
    if (const json *t = member(m, "normalTexture"))
        if (reader.map(*t, "bump", "normalTexture", map, left))
            left("its normalTexture \"" + map.image +
                 "\" is not taken: the host has no normal channel");
    if (const json *t = member(m, "occlusionTexture"))
        if (reader.map(*t, "color", "occlusionTexture", map, left))
            left("its occlusionTexture \"" + map.image +
                 "\" is not taken: the host has no ambient occlusion channel");
    others(m,
           {"name", "pbrMetallicRoughness", "emissiveFactor", "emissiveTexture", "normalTexture",
            "occlusionTexture", "alphaMode", "alphaCutoff", "doubleSided", "extensions"},
           "");
    others(*pbr,
           {"baseColorFactor", "baseColorTexture", "metallicFactor", "roughnessFactor",
            "metallicRoughnessTexture"},
           "pbrMetallicRoughness.");
    // Extensions are listed by name with their own prefix, which is why "extensions" itself counts
    // as taken above.
    if (exts) others(*exts, {"KHR_materials_emissive_strength"}, "extensions.");
    if (!dropped.empty()) {
        std::string list;
        for (const std::string &d : dropped) list += (list.empty() ? "" : ", ") + d;
        left("not taken: " + list);
    }
}

}  // namespace

// Takes either form of glTF. A .glb is known by its first four bytes and gives its JSON chunk and,
// if there is one, its binary chunk; anything else is parsed whole as JSON text.
GltfText readGltfText(const void *data, std::size_t size, const std::string &file)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    // Built byte by byte as little-endian, so it needs neither alignment nor a matching host byte
    // order. It checks no bounds: the caller must know that four bytes follow.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) |
               static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    GltfText out;
    const char *text = static_cast<const char *>(data);
    std::size_t length = size;
    // 20 bytes are the 12-byte file header and the first chunk's length (at 12) and type (at 16).
    // Having them makes both reads below valid and keeps size - 20 from wrapping.
    if (size >= 20 && std::memcmp(data, "glTF", 4) == 0) {
        if (u32(16) != 0x4E4F534Au || u32(12) > size - 20)  // "JSON"
            throw SceneError(file, 0,
                             "cannot read the mesh file: a binary glTF without its JSON chunk");
        text += 20;
        length = u32(12);
        // The binary chunk follows, at a four-byte boundary.
        std::size_t at = 20 + ((length + 3) & ~std::size_t(3));
        // A JSON chunk of 101 bytes is padded to 104, which puts the next chunk's header at 124.
        // That header must fit before it is read, and its length must fit in what follows;
        // otherwise `binary` stays empty without an error.
        if (at + 8 <= size && u32(at + 4) == 0x004E4942u && u32(at) <= size - at - 8)  // "BIN"
            out.binary.assign(text - 20 + at + 8, u32(at));
    }
    // With exceptions turned off, text that does not parse gives a discarded value instead of a
    // throw. It is not an object, so member() finds nothing in it.
    out.doc = json::parse(text, text + length, nullptr, false);
    return out;
}

// Collects the library names from the OBJ text, then splits each library into statements per
// material, with words kept as written and comments removed. The keys go through meshName, as the
// importer's material names do in fileMaterial, so that the two match.
MtlMaterials readMtlLibraries(const std::string &objText, const std::string &objFile)
{
    MtlMaterials out;
    std::istringstream obj(objText);
    std::string line;
    std::vector<std::string> libraries;
    while (std::getline(obj, line)) {
        std::istringstream words(line);
        std::string w;
        if (!(words >> w) || w != "mtllib") continue;
        // A library's name may hold spaces only where it is the line's one name.
        std::string rest;
        // All that follows the keyword is one name, so "mtllib my wood.mtl" asks for "my
        // wood.mtl". The trimming also removes the carriage return of a file with Windows line
        // ends.
        std::getline(words, rest);
        rest.erase(0, rest.find_first_not_of(" \t"));
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
            rest.pop_back();
        if (!rest.empty()) libraries.push_back(rest);
    }
    for (const std::string &name : libraries) {
        std::string path = besideMesh(name, objFile), text;
        try {
            text = readBoundedFile(path, MeshLimits::kFileBytes, "material library");
        } catch (const SceneError &) {
            // A library that cannot be read is passed over without a word; its materials then have
            // no entry, and fileMaterial gives them no maps.
            continue;
        }
        std::istringstream in(text);
        // Null again for each library, so statements before its first newmtl belong to no material
        // and are dropped, not added to the last one of the library before.
        std::vector<MtlStatement> *current = nullptr;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            MtlStatement s;
            s.line = number;
            s.file = path;
            std::istringstream words(line);
            for (std::string w; words >> w;) s.words.push_back(w);
            if (s.words.empty()) continue;
            if (hostsim::lower(s.words[0]) == "newmtl") {
                std::string n;
                for (std::size_t k = 1; k < s.words.size(); ++k)
                    n += (k > 1 ? " " : "") + s.words[k];
                current = &out[meshName(n)];
                current->clear();  // a later definition replaces an earlier one
                continue;
            }
            if (current) current->push_back(std::move(s));
        }
    }
    return out;
}

// Chooses the source of a material: the glTF document where there is one, the importer's keys for
// a glTF without it, and for the rest the importer's channels with maps from the library. `index`
// is used for the document only; OBJ materials are matched by name.
FileMaterial fileMaterial(const aiMaterial &m, unsigned index, const std::string &format,
                          const std::string &meshFile, const MaterialSources &sources,
                          std::vector<EmbeddedImage> &images)
{
    FileMaterial out;
    if (format == "gltf" && sources.gltf) {
        gltfMaterial(*sources.gltf, sources.glbBinary, index, meshFile, out, images);
        return out;
    }
    out.channels = importerChannels(m);
    if (format == "gltf") {
        // From memory without its document: the importer's alpha is taken only as a blend.
        aiString mode;
        // importerChannels took the opacity whatever the mode, so it is undone here unless the
        // mode is BLEND.
        if (!(m.Get("$mat.gltf.alphaMode", 0, 0, mode) == AI_SUCCESS &&
              std::strcmp(mode.C_Str(), "BLEND") == 0))
            out.channels.transparency = 0;
        // A roughness of 1 is assumed when the key is missing or not finite, and it replaces the
        // glossiness importerChannels may have derived from a shininess.
        double v = 1;
        ai_real f;
        if (m.Get(AI_MATKEY_ROUGHNESS_FACTOR, f) == AI_SUCCESS && std::isfinite(f)) v = f;
        out.channels.glossiness = hostsim::glossinessOfRoughness(std::clamp(v, 0.0, 1.0));
        if (m.Get(AI_MATKEY_METALLIC_FACTOR, f) == AI_SUCCESS && std::isfinite(f))
            out.channels.reflection = std::clamp(double(f), 0.0, 1.0);
        aiColor4D col;
        // Replaces the diffuse colour read earlier, if there was one; with a component that is not
        // finite, that earlier colour stays.
        if (m.Get(AI_MATKEY_BASE_COLOR, col) == AI_SUCCESS && std::isfinite(col.r) &&
            std::isfinite(col.g) && std::isfinite(col.b)) {
            out.channels.color[0] = std::clamp(col.r, 0.0f, 1e6f);
            out.channels.color[1] = std::clamp(col.g, 0.0f, 1e6f);
            out.channels.color[2] = std::clamp(col.b, 0.0f, 1e6f);
        }
        out.channels.specular = 0;
        out.channels.eta = 1;
        return out;
    }
    aiString name;
    std::string material =
        m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS ? meshName(name.C_Str()) : std::string();
    if (sources.mtl) {
        // A name the libraries do not define keeps the importer's channels and gets no maps; the
        // fallback below is not tried, since the libraries were there to be read.
        auto found = sources.mtl->find(material);
        if (found != sources.mtl->end()) mtlMaterial(found->second, meshFile, out);
        return out;
    }
    // Without its library as written: the importer's colour map alone.
    Left left{out.left};
    aiString path;
    // Only the first diffuse texture is looked at, and an empty path is passed over without a
    // warning.
    if (m.GetTextureCount(aiTextureType_DIFFUSE) > 0 &&
        m.GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS && path.length > 0) {
        FileMap map;
        map.channel = "color";
        map.key = "map_Kd";
        if (takePath(map, meshName(path.C_Str()), meshFile, "its map_Kd", left))
            out.maps.push_back(std::move(map));
    }
    return out;
}

}  // namespace preview
