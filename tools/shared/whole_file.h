// Every file the tools write is whole or absent: written under a temporary name beside
// its place, synced, and renamed over the target only once whole. A failure, or SIGINT,
// SIGTERM or SIGHUP during the write, removes the temporary and leaves the old target as
// it was; under a file-size limit the write fails with the system's reason instead of
// the process dying (SIGXFSZ is caught).
#pragma once

#include <functional>
#include <string>

namespace velmora_tools {

// Each function here, as everywhere in the tools, returns false on failure and puts
// the reason in *error when error is not null.

// Writes the whole output into the file at tempPath (already created, empty); false
// with the reason in *error (never null here).
using WriteTo = std::function<bool(const std::string &tempPath, std::string *error)>;

// target written through write(). An existing target that is not a regular file (a
// FIFO, a device, a folder) is refused, untouched. The temporary is
// TARGET.partial-<pid>-XXXXXX, created exclusively, so runs writing into one folder at
// once never share one. The error names the target and the reason.
bool writeWhole(const std::string &target, const WriteTo &write, std::string *error);

// The same for bytes already in memory.
bool writeWholeBytes(const std::string &target, const std::string &bytes, std::string *error);

// Whether writeWhole could put a file at target, asked before the work that makes it:
// the folder exists and takes a new file (a temporary of the writer's own naming is
// made and removed again, so nothing is left behind, and a read-only folder or file
// system says so even to a superuser), and an existing target is a regular file that
// may be written. False with the error naming the target and the reason.
bool checkWritable(const std::string &target, std::string *error);

// A child process the program waits on (0: none), killed by the handler of SIGINT,
// SIGTERM and SIGHUP before the program itself goes. Installs no handler of its own.
void endOnSignal(long pid);

// For tests: with VELMORA_TEST_PAUSE_IN_WRITE naming a FIFO, a write stops once its
// temporary holds the output and before it is renamed, after writing the temporary's
// path and a newline to the FIFO, and waits there for a signal.
constexpr const char *kPauseInWriteVariable = "VELMORA_TEST_PAUSE_IN_WRITE";

}  // namespace velmora_tools
