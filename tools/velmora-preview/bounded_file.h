// Files read whole and within a limit, and the error every reader of the preview's
// inputs throws: it names the file and, where there is one, the line.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace preview {

// A scene that cannot be read: names the file, the line and what is wrong.
class SceneError : public std::runtime_error {
public:
    SceneError(const std::string &file, int line, const std::string &what);
    const std::string &file() const { return file_; }
    int line() const { return line_; }
    const std::string &what_text() const { return text_; }
    // The whole message, as what() gives it but with any NUL a name held.
    const std::string &message() const { return message_; }

private:
    std::string message_;
    std::string file_;
    int line_;
    std::string text_;
};

// A whole file of at most `limit` bytes; throws SceneError (no line) naming `what` and the
// system's reason when it cannot be read, is no regular file or is larger.
std::string readBoundedFile(const std::string &path, std::size_t limit, const std::string &what);
// The same checks without reading: the file is there, regular and within the limit.
void checkRegularFile(const std::string &path, std::size_t limit, const std::string &what);

// The first of `inputs` that `output` is by device and inode (through a link or under
// another name); empty when it is none of them or is not there.
std::string inputAt(const std::string &output, const std::vector<std::string> &inputs);

}  // namespace preview
