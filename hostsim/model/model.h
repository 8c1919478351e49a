// The host's model by its parts, for what works across them: the stored forms and the
// service tables. Each part gets the siblings it uses by reference when it is made.
#pragma once

namespace hostsim {

class Animation;
class Params;
class Scene;
class Textures;

struct Model {
    Animation &animation;
    Textures &textures;
    Params &params;
    Scene &scene;
};

}  // namespace hostsim
