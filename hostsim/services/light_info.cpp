// "LW Light Info 3": the scene's lights and its ambient light.
#include "services/services.h"

#include "model/scene.h"

namespace hostsim::services {

namespace {

Scene &scene() { return served().scene; }

void ambient(LWTime, LWDVector color)
{
    Scene &s = scene();
    for (int i = 0; i < 3; ++i) color[i] = s.ambient[i] * s.ambientIntensity;
}
int type(LWItemID light)
{
    Light *l = scene().light(light);
    return l ? l->type : -1;
}
// With its intensity, as the light reaches a surface (and as the ambient light is).
void color(LWItemID light, LWTime time, LWDVector color)
{
    Light *l = scene().light(light);
    double intensity = l ? l->intensityAt(time) : 0.0;
    for (int i = 0; i < 3; ++i) color[i] = l ? l->color[i] * intensity : 0.0;
}
int shadowType(LWItemID light)
{
    Light *l = scene().light(light);
    return l ? l->shadowType : LWLSHAD_OFF;
}
void coneAngles(LWItemID light, LWTime time, double *radius, double *edge)
{
    Light *l = scene().light(light);
    if (radius) *radius = l ? l->coneAngleAt(time) : 0.0;
    if (edge) *edge = l ? l->coneEdgeAt(time) : 0.0;
}
unsigned int flags(LWItemID light)
{
    Light *l = scene().light(light);
    return l ? l->flags : 0;
}
double range(LWItemID light, LWTime)
{
    Light *l = scene().light(light);
    return l ? l->range : 0.0;
}
// The model's lights do not fade with distance (a limited range only cuts them off).
int falloff(LWItemID) { return LWLFALL_OFF; }
double intensity(LWItemID light, LWTime time)
{
    Light *l = scene().light(light);
    return l ? l->intensityAt(time) : 0.0;
}

}  // namespace

LWLightInfo *lightInfo()
{
    static LWLightInfo table = [] {
        LWLightInfo t{};
        t.ambient = ambient;
        t.type = type;
        t.color = color;
        t.shadowType = shadowType;
        t.coneAngles = coneAngles;
        t.flags = flags;
        t.range = range;
        t.falloff = falloff;
        t.intensity = intensity;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
