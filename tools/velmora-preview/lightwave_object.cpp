/*
 * Turns LightWave object bytes into the host's own object structure, and from that makes either
 * meshes to render or a text report. Both uses start from the same parsed object, which neither
 * changes: the mesh path works on a copy, and the report only reads. Faults the host's reader or
 * mesh builder raises as its own error type leave here as SceneError, so a caller has one type to
 * catch. Mesh building goes in a fixed order: check the scene's surface mapping, settle smoothing,
 * build, then rename surfaces and charge the budget.
 */
#include "lightwave_object.h"

#include "image_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "io/content_path.h"
#include "io/lwo_textures.h"
#include "model/image_pixels.h"
#include "model/image_projection.h"

namespace preview {

namespace lwo = hostsim::lwo;

namespace {

// SceneError takes the name as an argument of its own, so a message that already starts with it is
// cut: "a.lwo: bad chunk" for "a.lwo" becomes "bad chunk". rfind with position 0 matches only at
// the start, so the name further along in the text stays.
SceneError fileError(const std::string &name, const lwo::FileError &e)
{
    std::string what = e.what();
    if (what.rfind(name + ": ", 0) == 0) what.erase(0, name.size() + 2);
    return SceneError(name, 0, what);
}

// %g keeps six significant digits and drops trailing zeros, so a float that comes back from
// radians as 45.000001 prints as "45". Its longest output is well under 32 characters.
std::string number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The projection number is the index into the table, so the order of the names and the bound of 6
// must change together.
const char *projectionName(int p)
{
    static const char *const kNames[] = {"planar", "cylindrical", "spherical",
                                         "cubic",  "front",       "uv"};
    return p >= 0 && p < 6 ? kNames[p] : "unknown";
}

// Where a clip's file is found and what its pixels are taken as, as a render takes them.
std::string clipFile(const lwo::Clip &clip, const std::string &name, const std::string &content)
{
    const hostsim::ContentFile found =
        hostsim::findContentFile(clip.still, hostsim::contentFolders(content, name), name);
    // With no file there are no pixels to describe, so the note on the failed search takes the
    // place of the whole line.
    if (found.path.empty()) return hostsim::contentFileNote(clip.still, found);
    return lwo::printable(found.path) + (found.asWritten ? "" : " (not where it was written)") +
           ": " + imageTakenAs(found.path);
}

// Indexed by a wrap number from 0 to 3; textureLayer prints "unknown" for a larger one.
const char *const kWrapNames[] = {"reset", "repeat", "mirror", "edge"};

// One texture block as a line: what it is, on which channel, how it is laid, and
// whether the host draws it.
std::string textureLayer(const lwo::Block &b, const lwo::ObjectFile &object)
{
    std::ostringstream out;
    // Bound for every kind of block, not just image maps: the opacity, its type and the negative
    // flag printed further down are read from here for procedurals and gradients too.
    const lwo::ImageMap &m = b.image;
    if (b.type == lwo::kImageBlock) {
        // The clip may be missing from the object. Its number is printed either way, its file only
        // when the clip exists and is a still.
        const lwo::Clip *clip = object.clip(m.image);
        out << "image map on " << lwo::idText(b.channel) << ": " << projectionName(m.projection);
        // A UV projection is told by its map and a front projection has no axis to show; the
        // others name one. The remainder keeps the index inside "XYZ", so an axis of 4 would print
        // Y.
        if (m.projection == hostsim::kProjectUV)
            out << " \"" << lwo::printable(m.uvMap) << "\"";
        else if (m.projection != hostsim::kProjectFront)
            out << " along "
                << "XYZ"[m.axis % 3];
        out << ", clip " << m.image;
        if (clip && !clip->still.empty()) out << " (" << lwo::printable(clip->still) << ")";
        out << ", wrap " << (m.wrap[0] < 4 ? kWrapNames[m.wrap[0]] : "unknown") << "/"
            << (m.wrap[1] < 4 ? kWrapNames[m.wrap[1]] : "unknown");
        if (m.projection == hostsim::kProjectCylindrical ||
            m.projection == hostsim::kProjectSpherical)
            out << " " << number(m.wrapCount[0]) << "x" << number(m.wrapCount[1]);
    } else if (b.type == lwo::kProceduralBlock) {
        out << "procedural \"" << lwo::printable(b.procedural.name) << "\" on "
            << lwo::idText(b.channel);
    } else if (b.type == lwo::kGradientBlock) {
        out << "gradient on " << lwo::idText(b.channel) << ": input \""
            << lwo::printable(b.gradient.input) << "\"";
        if (!b.gradient.item.empty()) out << " of \"" << lwo::printable(b.gradient.item) << "\"";
        out << ", " << b.gradient.keys.size() << " keys";
    } else {
        out << lwo::idText(b.type) << " layer on " << lwo::idText(b.channel);
    }
    if (b.type == lwo::kImageBlock || b.type == lwo::kProceduralBlock ||
        b.type == lwo::kGradientBlock) {
        // The bound check comes before the table lookup, so a blend type the host has no name for
        // prints "unknown". Opacity is a fraction: 0.5 prints as 50%.
        const int blend = m.opacityType;
        out << ", " << (blend < hostsim::kBlendCount ? hostsim::kBlendNames[blend] : "unknown")
            << " " << number(m.opacity * 100) << "%";
        if (m.negative) out << ", negative";
    }
    // The verdict comes from the host's own rule and is not worked out again here. A drawn block
    // may still carry a note; one that is not drawn gives its reason.
    const hostsim::lwo::BlockDrawing d = hostsim::lwo::blockDrawing(b, object);
    if (d.drawn)
        out << "; rendered" << (d.note.empty() ? "" : " (" + d.note + ")");
    else
        out << "; not rendered: " << d.why;
    return out.str();
}

}  // namespace

lwo::ObjectFile readLightWaveBytes(const std::string &bytes, const std::string &name)
{
    try {
        return lwo::readObject(bytes, name);
    } catch (const lwo::FileError &e) {
        throw fileError(name, e);
    }
}

lwo::ObjectFile readLightWaveObject(const std::string &path)
{
    return readLightWaveBytes(readBoundedFile(path, MeshLimits::kFileBytes, "mesh file"), path);
}

// The mapping is applied twice, at different times: before building, to choose the smoothing each
// surface gets, and after it, to rename the polygons. Until then the polygons carry the file's
// names, which the smoothing set on the copied surfaces relies on.
std::vector<hostsim::Mesh> lightWaveLayers(
    const lwo::ObjectFile &file, const std::string &name,
    const std::map<std::string, std::string> &surfaces, GeometryBudget &budget, int level,
    const std::map<std::string, std::optional<double>> &smoothing)
{
    // A mapping that names no surface of the file is a slip that would leave its surface
    // unused without a word.
    std::set<std::string> own;
    // Only surfaces that some polygon uses count as the object's. One that is defined but never
    // used is reported as a stray when the scene maps it.
    for (const lwo::Layer &l : file.layers)
        for (const lwo::Polygon &p : l.polygons) own.insert(file.surfaceOf(p));
    std::string strays, names;
    for (const auto &m : surfaces)
        if (!own.count(m.first))
            strays += (strays.empty() ? "\"" : ", \"") + lwo::printable(m.first) + "\"";
    for (const std::string &n : own)
        names += (names.empty() ? "\"" : ", \"") + lwo::printable(n) + "\"";
    if (!strays.empty())
        throw SceneError(name, 0,
                         "the object's \"surfaces\" maps " + strays +
                             ", which the object does not have; its surfaces: " + names);
    // A copy, since the smoothing is overwritten below while `file` must keep the original values
    // for surfaces that take theirs from another.
    lwo::ObjectFile object = file;
    // Polygons smooth as the surface they render with: the scene's smoothing, else that
    // surface's own in the file (none for one the file lacks).
    for (lwo::Surface &s : object.surfaces) {
        auto mapped = surfaces.find(s.name);
        const std::string &to = mapped == surfaces.end() ? s.name : mapped->second;
        auto given = smoothing.find(to);
        if (given != smoothing.end()) {
            // The scene gives degrees and the mesh builder takes radians: 90 becomes about 1.5708.
            // An entry present but without a value means flat, which differs from no entry at all.
            s.smoothing = given->second ? std::optional<float>(static_cast<float>(
                                              *given->second * (3.14159265358979323846 / 180.0)))
                                        : std::nullopt;
        } else if (to != s.name) {
            // Looked up in `file`, not in the copy. With A mapped to B and B to C, the copy's B
            // may already hold C's smoothing, while A must get B's own.
            const lwo::Surface *own = file.surface(to);
            s.smoothing = own ? own->smoothing : std::nullopt;
        }
    }
    lwo::MeshOptions options;
    options.subpatchLevel = level;
    // Clamped at zero first, as a negative count cast to size_t would turn into a huge limit. This
    // bounds the building itself; the budget is charged only afterwards.
    options.maxPolygons = static_cast<std::size_t>(std::max(0LL, budget.polygons));
    std::vector<hostsim::Mesh> layers;
    try {
        layers = lwo::meshesOf(object, name, options);
    } catch (const lwo::FileError &e) {
        throw fileError(name, e);
    }
    std::size_t polygons = 0;
    for (hostsim::Mesh &m : layers) {
        long long triangles = 0;
        for (hostsim::Polygon &p : m.polygons) {
            // A polygon of n points counts as n - 2 triangles: 1 for a triangle, 2 for a quad, 3
            // for five points.
            triangles += static_cast<long long>(p.vertices.size()) - 2;
            // One lookup by the file's name, never followed further, so a scene can swap two
            // surfaces by mapping A to B and B to A.
            auto mapped = surfaces.find(p.surface);
            if (mapped != surfaces.end()) p.surface = mapped->second;
        }
        budget.take(name, 0, static_cast<long long>(m.points.size()),
                    static_cast<long long>(m.polygons.size()), triangles);
        polygons += m.polygons.size();
    }
    // Tested on the sum over all layers: an empty layer beside a filled one is accepted.
    if (polygons == 0) throw SceneError(name, 0, "the mesh file holds no polygons");
    return layers;
}

std::string describeLightWaveObject(const lwo::ObjectFile &object, const std::string &name,
                                    const std::string &content)
{
    std::ostringstream out;
    out << name << ": LightWave object (" << lwo::idText(object.format) << ")\n";
    if (!object.unwritten.empty()) {
        out << "kept, not written to LWO2:";
        for (const lwo::Raw &r : object.unwritten) out << " " << lwo::idText(r.id);
        out << "\n";
    }
    for (const std::string &note : lwo::objectNotes(object)) out << note << "\n";
    out << "layers:\n";
    for (const lwo::Layer &l : object.layers) {
        // Subpatches are tested first, and polygons of other types add to neither count, so the
        // two may sum to less than the layer's polygons.
        std::size_t faces = 0, patches = 0;
        for (const lwo::Polygon &p : l.polygons) {
            if (p.subpatch())
                ++patches;
            else if (p.type == lwo::kFace)
                ++faces;
        }
        out << "  " << l.number << " \"" << lwo::printable(l.name) << "\": " << l.points.size()
            << " points, " << faces << " faces, " << patches << " subpatches; pivot "
            << number(l.pivot[0]) << " " << number(l.pivot[1]) << " " << number(l.pivot[2]);
        if (l.parent >= 0) out << "; parent " << l.parent;
        if (l.flags & 1) out << "; hidden";
        out << "\n";
        for (const lwo::VertexMap &m : l.maps)
            out << "    " << (m.perPolygon ? "VMAD " : "VMAP ") << lwo::idText(m.type) << " \""
                << lwo::printable(m.name) << "\": " << m.points.size() << " entries of " << m.dim
                << "\n";
    }
    out << "surfaces:\n";
    for (const lwo::Surface &s : object.surfaces) {
        out << "  \"" << lwo::printable(s.name) << "\"";
        if (!s.source.empty()) out << " (from \"" << lwo::printable(s.source) << "\")";
        out << "\n";
        // Envelope 0 stands for none, so the number is printed only when it is not zero.
        for (const lwo::Channel &c : s.channels) {
            out << "    " << lwo::idText(c.id);
            for (int k = 0; k < c.count; ++k) out << " " << number(c.value[k]);
            if (c.envelope) out << " (envelope " << c.envelope << ")";
            out << "\n";
        }
        if (s.sides)
            out << "    SIDE " << *s.sides << (*s.sides == 3 ? " (both sides)" : "") << "\n";
        // Held in radians and shown in degrees: 0.5236 prints as about 30. A surface without
        // smoothing gets no line.
        if (s.smoothing)
            out << "    SMAN " << number(*s.smoothing * 180.0 / 3.14159265358979323846)
                << " degrees\n";
        if (s.vertexColor) {
            // The map is the layers' of that name and a colour type, whatever VCOL says.
            const lwo::VertexColoring &v = *s.vertexColor;
            // Stays null when no layer has a fitting map, which the line below reports as not
            // rendered. The search runs through all layers, so the last match decides between RGB
            // and RGBA. Ids have four characters, hence the space in "RGB ".
            const char *found = nullptr;
            for (const lwo::Layer &l : object.layers)
                for (const lwo::VertexMap &m : l.maps)
                    if (m.name == v.map &&
                        (m.type == lwo::id4("RGB ") || m.type == lwo::id4("RGBA")))
                        found = m.type == lwo::id4("RGBA") ? "RGBA" : "RGB";
            out << "    VCOL \"" << lwo::printable(v.map) << "\" at " << number(v.intensity * 100)
                << "%" << (v.envelope ? " (envelope " + std::to_string(v.envelope) + ")" : "")
                << (found ? std::string(": its ") + found + " map multiplies the colour"
                          : std::string(": no RGB or RGBA map of that name, not rendered"))
                << "\n";
        }
        if (s.nodes)
            out << "    node network: " << s.nodes->nodes.size() << " nodes, "
                << s.nodes->links.size() << " links\n";
        if (!s.unwritten.empty()) {
            out << "    kept, not written to LWO2:";
            for (const lwo::Raw &r : s.unwritten) out << " " << lwo::idText(r.id);
            out << "\n";
        }
        for (const std::string &note : lwo::surfaceNotes(s, object)) out << "    " << note << "\n";
        // Shaders are listed by name and data size only; every other block goes through
        // textureLayer, which also says whether it is drawn.
        for (const lwo::Block &b : s.blocks) {
            if (b.type == lwo::kShaderBlock) {
                out << "    shader \"" << lwo::printable(b.function) << "\": " << b.data.size()
                    << " bytes" << (b.enabled ? "" : ", disabled") << "\n";
            } else {
                out << "    " << textureLayer(b, object) << "\n";
            }
        }
    }
    if (!object.envelopes.empty()) {
        out << "envelopes:\n";
        for (const lwo::Envelope &e : object.envelopes) {
            out << "  " << e.index;
            if (!e.name.empty()) out << " \"" << lwo::printable(e.name) << "\"";
            out << ": " << e.keys.size() << " keys\n";
        }
    }
    if (!object.clips.empty()) {
        out << "clips:\n";
        for (const lwo::Clip &c : object.clips) {
            out << "  " << c.index << ": ";
            // Without a still there is no single file to look for, so the search is skipped.
            if (c.still.empty()) {
                out << "(not a still)\n";
                continue;
            }
            out << lwo::printable(c.still) << "\n    " << clipFile(c, name, content) << "\n";
        }
    }
    return out.str();
}

}  // namespace preview
