// The service calls that one evaluate makes, recorded as the host sees them (operation,
// arguments, the texture sample's contents) and played again with nothing of the
// shader's own work between them: the floor under what a shader costs per sample.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lwsdk.h"
#include "model/params.h"

namespace hostsim {

class ShaderDriver;
class ShaderInstance;

class ServiceTrace {
public:
    enum class Op {
        GetVal,
        InitMP,
        GetTex,
        TextureEvaluate,
        MeshInfo,
        MeshDestroy,
        PolSize,
        PolVertex,
        PntBasePos,
        ItemFirst,
        ItemNext
    };
    struct Step {
        Op op;
        void *handle = nullptr;   // parameter, texture or item
        int mesh = -1;            // which mesh handle of the trace
        int index = 0;            // polygon vertex, item type or frozen flag
        void *element = nullptr;  // polygon or point
        double time = 0.0;
        int sample = -1;  // the texture sample it reads, -1 for none
    };

    // Records the service calls of one evaluate of the instance on the record (a copy
    // of it is shaded; the instance must be in a frame). Empty, with *error, otherwise.
    static ServiceTrace record(ShaderDriver &driver, ShaderInstance &inst, const LWShaderAccess &sa,
                               std::string *error = nullptr);

    // Makes the calls again in order, as the host's own; allocates nothing.
    void replay();

    const std::vector<Step> &steps() const { return steps_; }
    // The operations' names in order ("getVal", "initMP", ...), for a reader.
    std::vector<std::string> names() const;

private:
    friend struct TraceRecorder;
    std::vector<Step> steps_;
    std::vector<std::vector<unsigned char>> samples_;  // texture sample contents read
    std::vector<LWMeshInfoID> meshes_;                 // replay's handles, by trace index
    MicropolRecord buffer_{};                          // replay's texture sample
    int applied_ = -1;
};

}  // namespace hostsim
