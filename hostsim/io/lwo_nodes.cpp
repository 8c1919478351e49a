#include "io/lwo_nodes.h"

#include <algorithm>
#include <cmath>

#include "model/gloss_curve.h"
#include "model/image_projection.h"

namespace hostsim::lwo {

namespace {

// Containers inside a node's data that LWO2 writes as plain sub-chunks: an LWO3 file
// marks every container as a FORM, an LWO2 one only by these names.
bool container(Id id, const In &sub)
{
    static const Id kIds[] = {id4("SATR"), id4("META"), id4("ADAT"), id4("IIMG"),
                              id4("ENTR"), id4("VALU"), id4("CLIP"), id4("STIL")};
    return sub.form || std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

// The still of a clip inside a node (such a clip has no index).
void readNodeClip(In &in, Node &n)
{
    eachSubChunk(in, [&](Id id, In &sub, std::size_t) {
        if (id == id4("STIL") && n.image.empty()) n.image = sub.s0();
    });
}

// ENTR: an input's name and its value, VALU{kind, VALU{count, doubles}}.
void readEntry(In &in, Node &n)
{
    std::string name;
    std::vector<double> values;
    eachSubChunk(in, [&](Id id, In &sub, std::size_t) {
        if (id == id4("NAME")) {
            name = sub.s0();
        } else if (id == id4("VALU")) {
            if (!sub.done()) sub.s0();  // the kind: vparam, vparam3, int, double, ClipID
            eachSubChunk(sub, [&](Id vid, In &v, std::size_t vAt) {
                if (vid == id4("CLIP")) readNodeClip(v, n);
                if (vid != id4("VALU")) return;
                std::uint32_t count = v.u4();
                if (count > v.left() / 8)
                    v.fail(vAt, std::to_string(count) + " values, the chunk holds " +
                                    std::to_string(v.left() / 8));
                values.clear();
                for (std::uint32_t k = 0; k < count; ++k) values.push_back(v.f8());
            });
        }
    });
    if (!name.empty()) n.values.emplace_back(std::move(name), std::move(values));
}

void readNodeData(In &in, Node &n)
{
    eachSubChunk(in, [&](Id id, In &sub, std::size_t) {
        if (id == id4("ENTR"))
            readEntry(sub, n);
        else if (id == id4("CLIP"))
            readNodeClip(sub, n);
        else if (container(id, sub))
            readNodeData(sub, n);
    });
}

void readNodes(In &in, NodeNetwork &net)
{
    std::string server;
    eachSubChunk(in, [&](Id id, In &sub, std::size_t) {
        if (id == id4("NSRV")) {
            server = sub.s0();
        } else if (id == id4("NTAG")) {
            Node n;
            n.server = server;
            eachSubChunk(sub, [&](Id tid, In &t, std::size_t) {
                if (tid == id4("NRNM") && n.server.empty())
                    n.server = t.s0();
                else if (tid == id4("NNME"))
                    n.name = t.s0();
                else if (tid == id4("NDTA"))
                    readNodeData(t, n);
            });
            net.nodes.push_back(std::move(n));
        }
    });
}

// NCON: (INME node, IINM input, IINN from, IONM output)*, each link's four in turn.
void readLinks(In &in, NodeNetwork &net)
{
    eachSubChunk(in, [&](Id id, In &sub, std::size_t) {
        std::string NodeLink::*field = id == id4("INME")   ? &NodeLink::node
                                       : id == id4("IINM") ? &NodeLink::input
                                       : id == id4("IINN") ? &NodeLink::from
                                       : id == id4("IONM") ? &NodeLink::output
                                                           : nullptr;
        if (!field) return;
        if (id == id4("INME") || net.links.empty()) net.links.emplace_back();
        net.links.back().*field = sub.s0();
    });
}

// A BSDF node's inputs that are host channels: how a constant comes onto the channel,
// and whether an image on the input is a layer of it (a roughness image runs against
// glossiness; Bump takes a direction as its constant, Bump Height a strength).
enum class Constant { Value, Roughness, None };
struct Input {
    const char *name;
    Id channel;
    Constant constant = Constant::Value;
    bool image = true;
};
const Input kInputs[] = {
    {"Color", id4("COLR")},
    {"Diffuse", id4("DIFF")},
    {"Specular", id4("SPEC")},
    {"Glossiness", id4("GLOS")},
    {"Roughness", id4("GLOS"), Constant::Roughness, false},
    {"Metallic", id4("REFL")},
    {"Reflection", id4("REFL")},
    {"Luminosity", id4("LUMI")},
    {"Transparency", id4("TRAN")},
    {"Refraction Index", id4("RIND")},
    {"Translucency", id4("TRNL")},
    {"Color Highlight", id4("CLRH")},
    {"Color Filter", id4("CLRF")},
    {"Bump Height", id4("BUMP"), Constant::Value, false},
    {"Bump", id4("BUMP"), Constant::None, true},
};

const Input *inputNamed(const std::string &name)
{
    for (const Input &i : kInputs)
        if (name == i.name) return &i;
    return nullptr;
}

std::string linkText(const NodeLink &l)
{
    return l.node + "." + l.input + " <- " + l.from + "." + l.output;
}

// The name of the object's first UV map, which an Image node's layer is laid along.
std::string firstUV(const ObjectFile &object)
{
    for (const Layer &l : object.layers)
        for (const VertexMap &m : l.maps)
            if (m.type == id4("TXUV")) return m.name;
    return "";
}

// An Image node on a BSDF input as an image layer on its channel; false when it cannot be.
bool imageLayer(const Node &image, const Input &input, Surface &s, ObjectFile &object)
{
    if (image.image.empty() || !input.image) return false;
    std::string uv = firstUV(object);
    if (uv.empty()) return false;
    std::optional<std::uint32_t> clip = object.addStill(image.image);
    if (!clip) return false;
    Block b;
    b.type = kImageBlock;
    b.ordinal = s.blocks.empty() ? ordinalFor(0) : s.blocks.back().ordinal + ordinalFor(0);
    b.channel = input.channel;
    b.image.opacityType = 0;  // Normal: the image stands in for the input's value
    b.image.projection = kProjectUV;
    b.image.uvMap = uv;
    b.image.image = *clip;
    s.blocks.push_back(std::move(b));
    return true;
}

}  // namespace

const std::vector<double> *Node::value(const std::string &input) const
{
    for (const auto &v : values)
        if (v.first == input) return &v.second;
    return nullptr;
}

const Node *NodeNetwork::node(const std::string &name) const
{
    for (const Node &n : nodes)
        if (n.name == name) return &n;
    return nullptr;
}

NodeNetwork readNodeNetwork(In &in)
{
    NodeNetwork net;
    eachSubChunk(in, [&](Id id, In &sub, std::size_t) {
        if (id == id4("NNDS"))
            readNodes(sub, net);
        else if (id == id4("NCON"))
            readLinks(sub, net);
    });
    return net;
}

void takeNodeMaterial(Surface &s, ObjectFile &object)
{
    if (!s.nodes) return;
    const NodeNetwork &net = *s.nodes;
    std::vector<bool> used(net.links.size(), false);
    const Node *bsdf = nullptr;
    for (std::size_t k = 0; k < net.links.size(); ++k) {
        const NodeLink &l = net.links[k];
        const Node *to = net.node(l.node), *from = net.node(l.from);
        if (!to || to->server != "Surface" || l.input != "Material" || !from) continue;
        if (from->server == "Standard" || from->server == "Principled BSDF") {
            bsdf = from;
            used[k] = true;
        }
        break;
    }
    if (bsdf) {
        for (const Input &i : kInputs) {
            const std::vector<double> *v = bsdf->value(i.name);
            if (!v || v->empty() || i.constant == Constant::None) continue;
            // A double beyond a float's range has no channel value; the input is left out.
            bool fits = true;
            for (double x : *v) fits = fits && std::isfinite(static_cast<float>(x));
            if (!fits) {
                s.leftOut.push_back(bsdf->name + "." + i.name + " (a value out of range)");
                continue;
            }
            if (i.channel == id4("COLR")) {
                if (v->size() < 3) continue;
                s.setChannel(i.channel, float((*v)[0]), float((*v)[1]), float((*v)[2]), 3);
            } else {
                double x = (*v)[0];
                if (i.constant == Constant::Roughness) x = glossinessOfRoughness(x);
                s.setChannel(i.channel, float(x));
            }
        }
        for (std::size_t k = 0; k < net.links.size(); ++k) {
            const NodeLink &l = net.links[k];
            const Node *from = net.node(l.from);
            const Input *input = inputNamed(l.input);
            if (l.node != bsdf->name || !from || from->server != "Image" || !input) continue;
            if (l.output != "Color" && l.output != "Luminance") continue;
            used[k] = imageLayer(*from, *input, s, object);
        }
    }
    for (std::size_t k = 0; k < net.links.size(); ++k)
        if (!used[k]) s.leftOut.push_back(linkText(net.links[k]));
}

}  // namespace hostsim::lwo
