/*
 * Carries shader settings between a surface's blocks and live driver instances. Loading walks the
 * blocks, creates an instance for each one that names the given server and feeds it the block's
 * data; one refusal destroys the instances made so far and empties the result. Saving runs one
 * instance's save into a buffer and changes the block only after that has succeeded.
 */
#include "io/lwo_shaders.h"

#include "io/block_io.h"

namespace hostsim::lwo {

std::vector<BlockInstance> loadShaderBlocks(ShaderDriver &driver, const std::string &server,
                                            LWSurfaceID surfaceId, const Surface &surface,
                                            std::vector<std::string> *warnings, std::string *error,
                                            const std::string &folder)
{
    std::vector<BlockInstance> loaded;
    auto undo = [&](const std::string &why) {
        for (BlockInstance &l : loaded) driver.destroy(*l.instance);
        loaded.clear();
        if (error) *error = why;
        return loaded;
    };
    for (std::size_t k = 0; k < surface.blocks.size(); ++k) {
        const Block &b = surface.blocks[k];
        if (b.type != kShaderBlock) continue;
        std::string which = "surface " + surface.name + ": shader " +
                            (b.function.empty() ? "(unnamed)" : b.function);
        if (b.function != server) {
            if (warnings) warnings->push_back(which + " is not available here; kept, not run");
            continue;
        }
        std::string why;
        ShaderInstance *inst = driver.create(surfaceId, surface.name, &why);
        if (!inst) return undo(which + ": the host could not create it: " + why);
        // Recorded before the load, so that undo also destroys the instance whose settings are
        // refused. The index counts skipped blocks too: a shader after one image block gets 1.
        loaded.push_back({k, inst, b.enabled});
        LoadState state(IoForm::Binary, b.data, folder);
        if (!driver.load(*inst, state.table(), &why))
            return undo(which + ": its stored settings were refused: " + why);
        for (const std::string &note : state.notes())
            if (warnings) warnings->push_back(which + ": its settings name " + note);
    }
    return loaded;
}

bool saveShaderBlock(ShaderDriver &driver, ShaderInstance &instance, const std::string &server,
                     Block &block, std::string *error, const std::string &folder)
{
    SaveState state(IoForm::Binary, folder);
    std::string why;
    if (!driver.save(instance, state.table(), &why)) {
        if (error) *error = "the shader's save failed: " + why;
        return false;
    }
    // A save can return true and still have left errors in the state, so both are checked before
    // the block is touched; a failed save leaves its old contents.
    if (!state.errors().empty()) {
        if (error) *error = "the shader's save was refused: " + state.errors().front();
        return false;
    }
    block.type = kShaderBlock;
    block.function = server;
    block.data = state.data();
    block.rewrite = true;
    return true;
}

}  // namespace hostsim::lwo
