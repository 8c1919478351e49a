// The shader blocks of an object file's surface, as the host treats them: a block whose
// FUNC names a shader it has gets an instance on the surface, loaded through the
// shader's own load in the binary form over the FUNC data after the name; a block of a
// shader it lacks is kept as it was and not run. Saving puts each instance's own save
// back into its block's FUNC.
#pragma once

#include <string>
#include <vector>

#include "driver/driver.h"
#include "io/lwo_file.h"

namespace hostsim::lwo {

// One block of the surface that the driver's shader took.
struct BlockInstance {
    std::size_t block = 0;  // index into the surface's blocks (ordinal order)
    ShaderInstance *instance = nullptr;
    bool enabled = true;  // ENAB 0: loaded and kept, never called
};

// Loads every block naming `server` in ordinal order; the others add a warning each
// ("surface Hull: shader X is not available here; kept, not run"). A load the shader
// refuses is an error naming the surface and block: the instances made so far are
// destroyed and the result is empty, with *error set. Files the settings name relatively
// lie in `folder`, the object file's; one that cannot be read is a warning naming it.
std::vector<BlockInstance> loadShaderBlocks(ShaderDriver &driver, const std::string &server,
                                            LWSurfaceID surfaceId, const Surface &surface,
                                            std::vector<std::string> *warnings, std::string *error,
                                            const std::string &folder = std::string());

// The instance's save, through the binary save state, as the block's FUNC data (the
// block is then written from its fields). False, with *error, when the save is refused
// or reports an error. The writer refuses a block that outgrows its 65535 bytes. Files
// the settings name are named relative to `folder`, where the object file goes.
bool saveShaderBlock(ShaderDriver &driver, ShaderInstance &instance, const std::string &server,
                     Block &block, std::string *error, const std::string &folder = std::string());

}  // namespace hostsim::lwo
