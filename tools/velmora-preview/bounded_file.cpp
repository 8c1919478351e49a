#include "bounded_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace preview {

namespace {

// "file:line: what", or "file: what" where no line applies (the file as a whole).
std::string located(const std::string &file, int line, const std::string &what)
{
    return line > 0 ? file + ":" + std::to_string(line) + ": " + what : file + ": " + what;
}

}  // namespace

SceneError::SceneError(const std::string &file, int line, const std::string &what)
    : std::runtime_error(located(file, line, what)),
      message_(located(file, line, what)),
      file_(file),
      line_(line),
      text_(what)
{
}

void checkRegularFile(const std::string &path, std::size_t limit, const std::string &what)
{
    // A device, a pipe or a folder would block or be read without end: regular files only.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw SceneError(path, 0, "cannot open the " + what + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw SceneError(path, 0, "the " + what + " is not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > limit)
        throw SceneError(path, 0,
                         "the " + what + " is larger than " + std::to_string(limit >> 20) + " MiB");
}

std::string readBoundedFile(const std::string &path, std::size_t limit, const std::string &what)
{
    checkRegularFile(path, limit, what);
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) throw SceneError(path, 0, "cannot open the " + what + ": " + std::strerror(errno));
    std::string text;
    char buf[65536];
    for (;;) {
        std::size_t got = std::fread(buf, 1, sizeof buf, f);
        if (text.size() + got > limit) {
            std::fclose(f);
            throw SceneError(
                path, 0, "the " + what + " is larger than " + std::to_string(limit >> 20) + " MiB");
        }
        text.append(buf, got);
        if (got < sizeof buf) break;
    }
    // A short read is the end only when the stream says so; anything else is an error.
    bool failed = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (failed) throw SceneError(path, 0, "cannot read the " + what + ": " + std::strerror(err));
    return text;
}

std::string inputAt(const std::string &output, const std::vector<std::string> &inputs)
{
    for (const std::string &in : inputs) {
        std::error_code ec;
        if (std::filesystem::equivalent(output, in, ec)) return in;
    }
    return {};
}

}  // namespace preview
