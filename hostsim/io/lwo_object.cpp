/*
 * Turns a parsed LWO object into the host's meshes and render channels, and builds such an object
 * from host meshes. On the way in, each layer becomes one mesh: polygons are filtered and
 * renumbered, vertex maps follow the new numbers, patches are subdivided, and only then are corner
 * normals computed. Surface channels are converted separately, for a given time, and the reverse
 * conversion also fills the surfaces of a newly built object. What the conversion does not carry
 * over from a surface or the object is worded as notes.
 */
#include "io/lwo_object.h"

#include <algorithm>
#include <map>

#include "model/smoothing.h"
#include "model/subdivision.h"

namespace hostsim::lwo {

namespace {

// The map of a type and name in a mesh, made on first use with every point unset.
hostsim::VertexMap &meshMap(Mesh &mesh, Id type, const std::string &name, int dim)
{
    // Dimension is not part of the match, so the caller has to compare it before indexing values.
    for (hostsim::VertexMap &vm : mesh.vmaps)
        if (vm.type == type && vm.name == name) return vm;
    mesh.vmaps.emplace_back();
    hostsim::VertexMap &vm = mesh.vmaps.back();
    vm.name = name;
    vm.type = type;
    vm.dim = dim;
    return vm;
}

// A chunk's S0 from `at`: the text up to its zero, or to the end of a short chunk.
std::string textAt(const std::string &data, std::size_t at)
{
    // When no zero follows, find gives npos, and npos minus `at` is still larger than the rest of
    // the string, so substr stops at its end.
    return at < data.size() ? data.substr(at, data.find('\0', at) - at) : std::string();
}

// An OTAG's `ID4 type, S0 tag`, named for the left-out line; "" for another chunk.
std::string objectTag(const Raw &r)
{
    if (r.id != id4("OTAG") || r.data.size() < 4) return {};
    Id type = 0;
    // Big-endian, first letter highest. The cast matters where char is signed: a byte 0xE9 would
    // otherwise widen to 0xFFFFFFE9 and overwrite the letters already shifted up.
    for (int k = 0; k < 4; ++k) type = (type << 8) | static_cast<unsigned char>(r.data[k]);
    return "its object tag " + idText(type) + " \"" + textAt(r.data, 4) +
           "\" (OTAG; its use is not known here)";
}

}  // namespace

// The result has one mesh per layer in layer order, even for a layer without usable polygons. A
// failed subdivision throws, so no partial list is returned; `name` serves only that message.
std::vector<Mesh> meshesOf(const ObjectFile &object, const std::string &name,
                           const MeshOptions &options)
{
    int level = std::max(0, std::min(options.subpatchLevel, kMaxSubpatchLevel));
    std::vector<Mesh> out;
    // One polygon budget for the whole object: each layer's subdivision gets what the layers
    // before it left.
    std::size_t polygonsLeft = options.maxPolygons;
    for (const Layer &l : object.layers) {
        Mesh mesh;
        mesh.points.reserve(l.points.size());
        for (const auto &p : l.points) mesh.points.push_back({{p[0], p[1], p[2]}});
        // From a layer's polygon number to the mesh's, -1 for one not taken. If the second of
        // three polygons has only two points, this holds 0, -1, 1, and corner values for the third
        // must go to mesh polygon 1.
        std::vector<int> meshIndex(l.polygons.size(), -1);
        // patch and group run parallel to mesh.polygons as it stands before subdivision, so they
        // are pushed together with each polygon.
        std::vector<char> patch;
        std::vector<int> group;
        std::vector<const Surface *> surfaceOf;
        for (std::size_t k = 0; k < l.polygons.size(); ++k) {
            const lwo::Polygon &p = l.polygons[k];
            if (p.vertices.size() < 3 || !(p.type == kFace || p.subpatch())) continue;
            meshIndex[k] = static_cast<int>(mesh.polygons.size());
            hostsim::Polygon q;
            q.surface = object.surfaceOf(p);
            q.vertices.assign(p.vertices.begin(), p.vertices.end());
            mesh.polygons.push_back(std::move(q));
            patch.push_back(p.subpatch() ? 1 : 0);
            group.push_back(p.group);
        }
        for (const lwo::VertexMap &src : l.maps) {
            if (src.dim <= 0) continue;
            // A per-point map and a per-corner map of the same type and name end up in one host
            // map, whichever comes first.
            hostsim::VertexMap &vm = meshMap(mesh, src.type, src.name, src.dim);
            if (vm.dim != src.dim) continue;  // a VMAD that does not fit its VMAP's dimension
            for (std::size_t e = 0; e < src.points.size(); ++e) {
                std::size_t point = src.points[e];
                // Values lie flat, dim floats per entry: with dim 2, entry 3 starts at float 6.
                const float *v = &src.values[e * src.dim];
                if (!src.perPolygon) {
                    // Room for a value at every point once the map gives one: a map that
                    // gives none (or only corners) takes none.
                    if (vm.values.empty())
                        vm.values.assign(mesh.points.size() * src.dim, std::nullopt);
                    // Stored by point, not by entry: point 5 of a two-dimensional map fills slots
                    // 10 and 11. A point listed twice keeps its last value.
                    for (int d = 0; d < src.dim; ++d) vm.values[point * src.dim + d] = v[d];
                } else if (meshIndex[src.polygons[e]] >= 0) {
                    // Keyed by mesh polygon and point. Corners of polygons that were not taken are
                    // dropped, as they have no number here.
                    vm.perPolygon[{meshIndex[src.polygons[e]], static_cast<int>(point)}] =
                        std::vector<float>(v, v + src.dim);
                }
            }
        }
        // A VMAD alone leaves the points without a value; a corner it names has one.
        std::vector<int> origin;
        std::string error;
        // The maps have to be filled before this call, because meshIndex holds polygon numbers
        // from before subdivision. Afterwards origin leads from each polygon back to the one it
        // came from, which is how it finds its group below.
        if (!subdividePatches(mesh, patch, level, polygonsLeft, &error, &origin))
            throw FileError(name + ": layer " + std::to_string(l.number) + ": " + error);
        // The min keeps the unsigned budget from wrapping around below zero.
        polygonsLeft -= std::min(polygonsLeft, mesh.polygons.size());
        std::vector<double> angle(mesh.polygons.size(), 0.0);
        std::vector<int> groups(mesh.polygons.size(), -1);
        for (std::size_t k = 0; k < mesh.polygons.size(); ++k) {
            // A surface that is not found, or has no smoothing angle, gives 0 and so flat
            // polygons.
            const Surface *s = object.surface(mesh.polygons[k].surface);
            // SMAN is in radians; the smoothing takes degrees.
            angle[k] = s && s->smoothing ? *s->smoothing * (180.0 / 3.14159265358979323846) : 0.0;
            groups[k] = group[origin[k]];
        }
        // The object's own smoothing, within each surface's angle and each group, becomes
        // the polygons' corner normals; a flat polygon keeps none.
        const std::vector<float> smooth = smoothNormals(mesh, angle, groups);
        // Counts corners over all polygons, since smooth holds three floats per corner in polygon
        // order. After a quad, a triangle starts at corner 4 and takes floats 12 to 20.
        std::size_t corner = 0;
        for (std::size_t k = 0; k < mesh.polygons.size(); ++k) {
            hostsim::Polygon &poly = mesh.polygons[k];
            poly.normals.clear();
            if (angle[k] > 0)
                poly.normals.assign(&smooth[3 * corner],
                                    &smooth[3 * (corner + poly.vertices.size())]);
            // Advances for flat polygons too, or the following polygons would take the wrong
            // normals.
            corner += poly.vertices.size();
        }
        out.push_back(std::move(mesh));
    }
    return out;
}

RenderChannels channelsOf(const Surface &surface, const ObjectFile &object, double time)
{
    // Falls back in steps: the channel's default when the surface lacks it, the envelope at `time`
    // when it has keys, otherwise the constant.
    auto value = [&](const char(&id)[5]) {
        const Channel *c = surface.channel(id4(id));
        if (!c) return channelDefault(id4(id));
        const Envelope *e =
            c->envelope && id4(id) != id4("COLR") ? object.envelope(c->envelope) : nullptr;
        return e && !e->keys.empty() ? e->evaluate(time) : double(c->value[0]);
    };
    RenderChannels ch;
    const Channel *colr = surface.channel(id4("COLR"));
    // The colour is read as three constants; a missing one takes the same default for each
    // component.
    for (int k = 0; k < 3; ++k) ch.color[k] = colr ? colr->value[k] : channelDefault(id4("COLR"));
    ch.diffuse = value("DIFF");
    ch.specular = value("SPEC");
    ch.glossiness = value("GLOS");
    ch.luminosity = value("LUMI");
    ch.reflection = value("REFL");
    ch.transparency = value("TRAN");
    ch.eta = value("RIND");
    ch.translucency = value("TRNL");
    ch.colorHL = value("CLRH");
    ch.colorFL = value("CLRF");
    ch.bump = value("BUMP");
    // SMAN, in radians; the meshes carry its normals, the channels say it for the writer.
    ch.smoothing = surface.smoothing && *surface.smoothing > 0;
    if (ch.smoothing) ch.smoothingAngle = *surface.smoothing * (180.0 / 3.14159265358979323846);
    // Without SIDE a surface is one-sided; 3 is front and back. 2 is undefined: only
    // both bits make a surface double-sided.
    ch.doubleSided = surface.sides && (*surface.sides & 3) == 3;
    if (surface.vertexColor) {
        const VertexColoring &v = *surface.vertexColor;
        ch.vertexColors = v.map;
        const Envelope *e = v.envelope ? object.envelope(v.envelope) : nullptr;
        // An envelope that is missing or has no keys leaves the constant intensity.
        ch.vertexColorIntensity = e && !e->keys.empty() ? e->evaluate(time) : v.intensity;
    }
    return ch;
}

void setChannels(Surface &surface, const RenderChannels &ch)
{
    auto set = [&](const char(&id)[5], double v) {
        surface.setChannel(id4(id), static_cast<float>(v));
    };
    surface.setChannel(id4("COLR"), static_cast<float>(ch.color[0]),
                       static_cast<float>(ch.color[1]), static_cast<float>(ch.color[2]), 3);
    set("DIFF", ch.diffuse);
    set("SPEC", ch.specular);
    set("GLOS", ch.glossiness);
    set("LUMI", ch.luminosity);
    set("REFL", ch.reflection);
    set("TRAN", ch.transparency);
    set("RIND", ch.eta);
    set("TRNL", ch.translucency);
    set("CLRH", ch.colorHL);
    set("CLRF", ch.colorFL);
    set("BUMP", ch.bump);
    // Written only where it differs from what the surface says, absent meaning one-sided.
    if (ch.doubleSided != (surface.sides && (*surface.sides & 3) == 3))
        surface.sides = static_cast<std::uint16_t>(ch.doubleSided ? 3 : 1);
    // The renderer's smoothing angle, in degrees, as SMAN's radians; none where flat.
    if (ch.smoothing)
        surface.smoothing =
            static_cast<float>(ch.smoothingAngle * (3.14159265358979323846 / 180.0));
    else
        surface.smoothing.reset();
}

std::vector<std::string> surfaceNotes(const Surface &surface, const ObjectFile &object)
{
    std::vector<std::string> notes;
    const std::string who = "surface \"" + printable(surface.name) + "\": ";
    // An LWO3 surface is exempt because its material is taken from the network, with unused links
    // listed in leftOut. A network without links gives no note.
    if (object.format != id4("LWO3") && surface.nodes && !surface.nodes->links.empty())
        notes.push_back(who + "node network not evaluated here; its classic channels render");
    // A copy, so the notes can be extended without changing the surface.
    std::vector<std::string> left = surface.leftOut;
    // Its own vertex normals: the renderer smooths by the surface's angle instead.
    for (const Raw &r : surface.other) {
        if (r.id == id4("NORM"))
            left.push_back("its vertex normal map \"" + textAt(r.data, 0) +
                           "\" (NORM; normals are smoothed by the surface's angle here)");
        if (const std::string tag = objectTag(r); !tag.empty()) left.push_back(tag);
    }
    if (!left.empty()) {
        std::string line = who + "left out: ";
        for (std::size_t k = 0; k < left.size(); ++k) line += (k ? ", " : "") + printable(left[k]);
        notes.push_back(line);
    }
    return notes;
}

std::vector<std::string> objectNotes(const ObjectFile &object)
{
    std::vector<std::string> left;
    auto tags = [&](const std::vector<Raw> &chunks) {
        for (const Raw &r : chunks)
            if (const std::string tag = objectTag(r); !tag.empty()) left.push_back(tag);
    };
    // The object's own tags come first, then those of each layer, all joined into a single line.
    tags(object.other);
    for (const Layer &l : object.layers) tags(l.other);
    if (left.empty()) return {};
    std::string line = "object: left out: ";
    for (std::size_t k = 0; k < left.size(); ++k) line += (k ? ", " : "") + printable(left[k]);
    return {line};
}

// The pointers must not be null. Layers are numbered from 0 in the order given.
ObjectFile objectOf(const std::vector<const Mesh *> &layers)
{
    ObjectFile obj;
    for (std::size_t li = 0; li < layers.size(); ++li) {
        const Mesh &mesh = *layers[li];
        Layer l;
        l.number = static_cast<int>(li);
        for (const Point &p : mesh.points) l.points.push_back({p.base[0], p.base[1], p.base[2]});
        for (const hostsim::Polygon &p : mesh.polygons) {
            lwo::Polygon q;
            q.vertices.assign(p.vertices.begin(), p.vertices.end());
            // A polygon without a surface name goes to "Default", so that it too has a surface in
            // the object.
            q.surface = obj.tag(p.surface.empty() ? "Default" : p.surface);
            l.polygons.push_back(std::move(q));
        }
        for (const hostsim::VertexMap &vm : mesh.vmaps) {
            lwo::VertexMap points{vm.type, vm.dim, vm.name, false, {}, {}, {}};
            for (std::size_t p = 0; p < mesh.points.size(); ++p) {
                std::size_t at = p * vm.dim;
                // The first component decides whether a point is listed; later unset ones are
                // written as 0. A map with only corner values has an empty values array, so the
                // size test skips every point.
                if (at + vm.dim > vm.values.size() || !vm.values[at]) continue;
                points.points.push_back(static_cast<std::uint32_t>(p));
                for (int d = 0; d < vm.dim; ++d)
                    points.values.push_back(vm.values[at + d].value_or(0.0f));
            }
            l.maps.push_back(std::move(points));
            if (vm.perPolygon.empty()) continue;
            lwo::VertexMap corners{vm.type, vm.dim, vm.name, true, {}, {}, {}};
            for (const auto &e : vm.perPolygon) {
                // A corner of another size would shift all values after it, as they are found by
                // entry number times dim.
                if (static_cast<int>(e.second.size()) != vm.dim) continue;
                corners.points.push_back(static_cast<std::uint32_t>(e.first.second));
                corners.polygons.push_back(static_cast<std::uint32_t>(e.first.first));
                corners.values.insert(corners.values.end(), e.second.begin(), e.second.end());
            }
            l.maps.push_back(std::move(corners));
        }
        obj.layers.push_back(std::move(l));
    }
    // Runs after all layers, once every polygon has passed its surface name through obj.tag().
    for (const std::string &t : obj.tags) {
        Surface s;
        s.name = t;
        setChannels(s, RenderChannels());
        obj.surfaces.push_back(std::move(s));
    }
    return obj;
}

}  // namespace hostsim::lwo
