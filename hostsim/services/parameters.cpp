// "LWVParmFuncs 2": animated, texturable parameters; getVal evaluates envelope, then texture.
#include "services/services.h"

#include "io/host_forms.h"
#include "model/animation.h"
#include "model/params.h"
#include "model/textures.h"
#include "model/zero_bytes.h"

namespace hostsim::services {

namespace {

Params &params() { return served().params; }

LWVParmID create(int envType, int texType) { return params().create(envType, texType); }
void destroy(LWVParmID p) { params().destroy(Params::of(p)); }
// Names the parameter's channels and places them in a group; interface thread.
void setup(LWVParmID id, const char *channelName, LWChanGroupID group, LWTxtrContextID gc,
           LWVParmEventFunc *eventFunc, const char *pluginName, void *userData)
{
    Param *p = Params::of(id);
    p->isSetUp = true;
    p->channelName = channelName ? channelName : "";
    p->group = static_cast<ChanGroup *>(group);
    p->context = static_cast<TextureContext *>(gc);
    p->eventFunc = eventFunc;
    p->pluginName = pluginName ? pluginName : "";
    p->userData = userData;
    // Envelopes made before setup move into the named channels.
    for (int c = 0; c < p->components; ++c) {
        if (!p->env[c]) continue;
        p->env[c]->name = p->componentName(c);
    }
}
LWError copy(LWVParmID to, LWVParmID from)
{
    if (!params().isParam(to) || !params().isParam(from)) return "not a parameter";
    params().copy(Params::of(to), Params::of(from));
    return nullptr;
}
// The host's own stored form of the parameter; called while a scene is read or written.
LWError load(LWVParmID id, const LWLoadState *state)
{
    if (!params().isParam(id)) return "not a parameter";
    return loadParamForm(served(), *Params::of(id), state);
}
LWError save(LWVParmID id, const LWSaveState *state)
{
    if (!params().isParam(id)) return "not a parameter";
    return saveParamForm(served(), *Params::of(id), state);
}
// Called from render threads: reads only.
double getVal(LWVParmID id, LWTime time, LWMicropol *mp, double *result)
{
    const Param *p = Params::of(id);
    double v[3];
    for (int c = 0; c < 3; ++c) v[c] = p->env[c] ? p->env[c]->evaluate(time) : p->value[c];
    if (p->texture && mp) {
        double out[3];
        p->texture->composite(mp, v, out);
        for (int c = 0; c < 3; ++c) v[c] = out[c];
    }
    for (int c = 0; c < p->components; ++c) result[c] = v[c];
    return v[0];
}
int setVal(LWVParmID id, double *value)
{
    Param *p = Params::of(id);
    for (int c = 0; c < p->components; ++c) p->value[c] = value[c];
    return p->components;
}
int getState(LWVParmID id) { return Params::of(id)->state; }
void setState(LWVParmID id, int state)
{
    // The texture bit follows the texture itself; only the host changes it.
    Param *p = Params::of(id);
    p->state = (state & ~LWVPSF_TEX) | (p->state & LWVPSF_TEX);
}
void getEnv(LWVParmID id, LWEnvelopeID env[3])
{
    Param *p = Params::of(id);
    for (int c = 0; c < 3; ++c) env[c] = p->env[c];
}
LWTextureID getTex(LWVParmID id) { return Params::of(id)->texture; }
// Writes the newest host's whole sample whatever the plug-in declared, so that a
// sample too short for it overflows here, where the address sanitizer sees it.
void initMP(LWMicropol *mp)
{
    zeroBytes<kNewestMicropolSize>(mp);
    mp->oScl[0] = mp->oScl[1] = mp->oScl[2] = 1.0;
}

}  // namespace

LWVParmFuncs *parameters()
{
    static LWVParmFuncs table = [] {
        LWVParmFuncs t{};
        t.create = create;
        t.destroy = destroy;
        t.setup = setup;
        t.copy = copy;
        t.load = load;
        t.save = save;
        t.getVal = getVal;
        t.setVal = setVal;
        t.getState = getState;
        t.setState = setState;
        t.editEnv = nullptr;  // interactive editors are not emulated
        t.getEnv = getEnv;
        t.editTex = nullptr;
        t.getTex = getTex;
        t.initMP = initMP;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
