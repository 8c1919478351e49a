#include "whole_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace velmora_tools {

namespace {

std::string reason(int e) { return std::strerror(e); }

// False, with the reason in *error where the caller asked for it.
bool refused(std::string *error, const std::string &why)
{
    if (error) *error = why;
    return false;
}

// What an existing target is when it is not a regular file; null for a regular file or
// none at all.
const char *notRegular(const std::string &target)
{
#if defined(_WIN32)
    struct _stat st;
    if (::_stat(target.c_str(), &st) != 0) return nullptr;
    switch (st.st_mode & _S_IFMT) {
        case _S_IFREG:
            return nullptr;
        case _S_IFDIR:
            return "a folder";
        case _S_IFCHR:
            return "a device";
        default:
            return "not a regular file";
    }
#else
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) return nullptr;
    if (S_ISREG(st.st_mode)) return nullptr;
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not a regular file";
#endif
}

long processId()
{
#if defined(_WIN32)
    return static_cast<long>(::_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

// Temporaries the signal handler removes: preallocated buffers, each live only while a
// file may exist under its name. The handler reads nothing else.
constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 4096;
struct Slot {
    std::atomic<int> live{0};
    char path[kPathBytes];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' flags");
Slot slots[kSlots];
bool slotTaken[kSlots];
std::mutex slotLock;

#if !defined(_WIN32)
// The child the program waits on, ended first: it would otherwise run on without the
// parent that reads its answer.
std::atomic<long> childToEnd{0};
static_assert(std::atomic<long>::is_always_lock_free, "the signal handler reads the child");

extern "C" void removeTemporaries(int sig)
{
    if (long child = childToEnd.load()) ::kill(static_cast<pid_t>(child), SIGKILL);
    for (Slot &s : slots)
        if (s.live.load()) ::unlink(s.path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered, with the default action, once the handler returns
}

// Caught so that a write past the file-size limit fails with EFBIG, which the writer
// reports and cleans up after, instead of the process dying.
extern "C" void fileTooLarge(int) {}

const int kRemoveOn[] = {SIGINT, SIGTERM, SIGHUP};

void installHandlers()
{
    for (int sig : kRemoveOn) {
        struct sigaction old;
        // A signal the caller ignores (as under nohup) stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = removeTemporaries;
        sigemptyset(&sa.sa_mask);
        for (int other : kRemoveOn) sigaddset(&sa.sa_mask, other);
        ::sigaction(sig, &sa, nullptr);
    }
    struct sigaction old;
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
        struct sigaction sa {};
        sa.sa_handler = fileTooLarge;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGXFSZ, &sa, nullptr);
    }
}

// Blocks the signals whose handler reads the slots while a slot's file comes to be.
class HandlersHeld {
public:
    HandlersHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kRemoveOn) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~HandlersHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};
#else
void installHandlers() {}
struct HandlersHeld {};
#endif

// A slot for one temporary, held while the write lasts.
class Temporary {
public:
    Temporary()
    {
        std::lock_guard<std::mutex> lock(slotLock);
        for (int i = 0; i < kSlots; ++i)
            if (!slotTaken[i]) {
                slotTaken[i] = true;
                slot_ = &slots[i];
                index_ = i;
                break;
            }
    }
    ~Temporary()
    {
        if (!slot_) return;
        // Removed before it stops being live: a signal in between unlinks a name gone.
        if (slot_->live.load()) std::remove(slot_->path);
        slot_->live.store(0);
        std::lock_guard<std::mutex> lock(slotLock);
        slotTaken[index_] = false;
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    bool held() const { return slot_ != nullptr; }
    const char *path() const { return slot_->path; }

    // TARGET.partial-<pid>-<six hex digits>, created exclusively; 0 or the errno.
    int create(const std::string &target)
    {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            unsigned salt = (counter.fetch_add(1) * 2654435761u) ^
                            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this));
            int n = std::snprintf(slot_->path, kPathBytes, "%s.partial-%ld-%06x", target.c_str(),
                                  processId(), salt & 0xffffffu);
            if (n < 0 || static_cast<std::size_t>(n) >= kPathBytes) return ENAMETOOLONG;
            HandlersHeld held;
#if defined(_WIN32)
            int fd = ::_open(slot_->path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
#else
            int fd = ::open(slot_->path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return errno;
            }
            slot_->live.store(1);
#if defined(_WIN32)
            ::_close(fd);
#else
            ::close(fd);
#endif
            return 0;
        }
        return EEXIST;
    }

    // The temporary's bytes on the disk; 0 or the errno.
    int sync() const
    {
#if defined(_WIN32)
        int fd = ::_open(slot_->path, _O_RDWR | _O_BINARY);
        if (fd < 0) return errno;
        int err = ::_commit(fd) == 0 ? 0 : errno;
        ::_close(fd);
#else
        int fd = ::open(slot_->path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno;
        int err = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
#endif
        return err;
    }

    // Renamed over the target; 0 or the errno (or, on Windows, -1 with the reason).
    int commit(const std::string &target, std::string *why)
    {
#if defined(_WIN32)
        if (!::MoveFileExA(slot_->path, target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            *why = "the system could not rename the file (error " +
                   std::to_string(::GetLastError()) + ")";
            return -1;
        }
#else
        if (::rename(slot_->path, target.c_str()) != 0) {
            *why = reason(errno);
            return errno;
        }
#endif
        slot_->live.store(0);
        return 0;
    }

private:
    Slot *slot_ = nullptr;
    int index_ = -1;
};

#if !defined(_WIN32)
// The folder's entry made durable too; a failure here loses nothing already renamed.
void syncFolder(const std::string &target)
{
    auto slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The test hook: tell the test where the temporary is, then wait to be signalled.
void pauseIfAsked(const char *temporary)
{
    const char *fifo = std::getenv(kPauseInWriteVariable);
    if (!fifo || !*fifo) return;
    int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::string line = std::string(temporary) + "\n";
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
    for (;;) ::pause();
}
#else
void syncFolder(const std::string &) {}
void pauseIfAsked(const char *) {}
#endif

}  // namespace

// Once per process, before the first temporary is made.
static void handlersInstalled()
{
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
}

bool writeWhole(const std::string &target, const WriteTo &write, std::string *error)
{
    handlersInstalled();
    const std::string cannot = "cannot write " + target + ": ";
    if (const char *kind = notRegular(target))
        return refused(error,
                       cannot + "it is " + kind + ", not a regular file; it is left as it is");
    Temporary temp;
    if (!temp.held()) return refused(error, cannot + "too many files being written at once");
    if (int e = temp.create(target)) return refused(error, cannot + reason(e));
    std::string why;
    if (!write(temp.path(), &why))
        return refused(error, cannot + (why.empty() ? "the writer failed" : why));
    if (int e = temp.sync()) return refused(error, cannot + reason(e));
    pauseIfAsked(temp.path());
    if (temp.commit(target, &why) != 0) return refused(error, cannot + why);
    syncFolder(target);
    return true;
}

bool checkWritable(const std::string &target, std::string *error)
{
    handlersInstalled();
    const std::string cannot = "cannot write " + target + ": ";
    if (const char *kind = notRegular(target))
        return refused(error, cannot + "it is " + kind + ", not a regular file");
#if defined(_WIN32)
    if (::_access(target.c_str(), 0) == 0 && ::_access(target.c_str(), 2) != 0) {
#else
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) {
#endif
        return refused(error, cannot + reason(errno));
    }
    Temporary temp;
    if (!temp.held()) return refused(error, cannot + "too many files being written at once");
    // The temporary goes when `temp` does.
    if (int e = temp.create(target)) {
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::path(target).parent_path();
        if (e == ENOENT && !folder.empty() && !std::filesystem::exists(folder, ec))
            return refused(error, cannot + "its folder " + folder.string() + " does not exist");
        return refused(error, cannot + reason(e));
    }
    return true;
}

void endOnSignal(long pid)
{
#if !defined(_WIN32)
    childToEnd.store(pid);
#else
    (void)pid;
#endif
}

bool writeWholeBytes(const std::string &target, const std::string &bytes, std::string *error)
{
    return writeWhole(
        target,
        [&bytes](const std::string &path, std::string *why) {
            std::FILE *f = std::fopen(path.c_str(), "wb");
            if (!f) return refused(why, reason(errno));
            errno = 0;
            bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                      std::fflush(f) == 0;
            int e = errno;
            ok = std::fclose(f) == 0 && ok;
            return ok || refused(why, reason(e ? e : errno ? errno : EIO));
        },
        error);
}

}  // namespace velmora_tools
