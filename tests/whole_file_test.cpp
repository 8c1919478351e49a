// The tools' one writer, alone and through each tool: an output is whole or absent. A
// refused target, a failing writer, a signal in the middle of a write, a file-size limit
// and runs writing into one folder at once each leave the old target as it was and no
// temporary behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "isolated_reader.h"
#include "whole_file.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test: tests run in parallel processes.
std::string freshDir()
{
    fs::path dir =
        fs::path(VELMORA_TEST_OUTPUT_DIR) /
        ("whole-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> temporariesIn(const std::string &dir)
{
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".partial") != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

#define EXPECT_NO_TEMPORARIES(dir) EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{})

// A child process: runs body (in this program) or a command line, with its standard
// error in errPath, an optional file-size limit and the pause hook's FIFO.
struct Child {
    pid_t pid = -1;
};

Child start(const std::function<void()> &body, const std::vector<std::string> &argv,
            const std::string &errPath, const std::string &pauseFifo = "",
            rlim_t sizeLimit = RLIM_INFINITY, rlim_t spaceLimit = RLIM_INFINITY)
{
    Child c;
    c.pid = ::fork();
    if (c.pid != 0) return c;
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(err, 2);
    ::dup2(null, 1);
    if (!pauseFifo.empty()) ::setenv(velmora_tools::kPauseInWriteVariable, pauseFifo.c_str(), 1);
    if (sizeLimit != RLIM_INFINITY) {
        struct rlimit rl {
            sizeLimit, sizeLimit
        };
        ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (spaceLimit != RLIM_INFINITY) {
        struct rlimit rl {
            spaceLimit, spaceLimit
        };
        ::setrlimit(RLIMIT_AS, &rl);
    }
    if (body) {
        body();
        ::_exit(0);
    }
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

int wait(const Child &c)
{
    int status = 0;
    while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The temporary's path, once the child stops in the middle of its write.
std::string pausedAt(const std::string &fifo)
{
    std::ifstream in(fifo);  // opens when the child opens its end
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(WholeFile, RefusedOrFailedWritesLeaveTheTargetAndNoTemporary)
{
    std::string dir = freshDir();
    std::string fifo = dir + "/fifo.png", folder = dir + "/folder.png", old = dir + "/old.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(folder);
    put(old, "old contents");
    auto failing = [](const std::string &, std::string *why) {
        *why = "the encoder gave up";
        return false;
    };
    auto halfThenFail = [](const std::string &temp, std::string *why) {
        std::ofstream(temp) << "half";
        *why = "No space left on device";
        return false;
    };
    struct Case {
        const char *name;
        std::string target;
        velmora_tools::WriteTo write;
        std::string says;
    };
    const Case cases[] = {
        {"a FIFO", fifo, nullptr,
         "cannot write " + fifo + ": it is a FIFO, not a regular file; it is left as it is"},
        {"a folder", folder, nullptr,
         "cannot write " + folder + ": it is a folder, not a regular file"},
        {"a device", "/dev/null", nullptr,
         "cannot write /dev/null: it is a device, not a regular file"},
        {"a missing folder", dir + "/no-such/out.png", nullptr,
         "cannot write " + dir + "/no-such/out.png: No such file or directory"},
        {"a name too long for the system", dir + "/" + std::string(300, 'n'), nullptr,
         "File name too long"},
        {"a name longer than any path", dir + "/" + std::string(5000, 'n'), nullptr,
         "File name too long"},
        {"a writer that fails", old, failing, "cannot write " + old + ": the encoder gave up"},
        {"a writer that fails half way", old, halfThenFail,
         "cannot write " + old + ": No space left on device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        bool ok = c.write ? velmora_tools::writeWhole(c.target, c.write, &err)
                          : velmora_tools::writeWholeBytes(c.target, "new", &err);
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // A caller that does not ask for the reason is refused the same way.
        EXPECT_FALSE(c.write ? velmora_tools::writeWhole(c.target, c.write, nullptr)
                             : velmora_tools::writeWholeBytes(c.target, "new", nullptr));
    }
    struct stat st;
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still one";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(contents(old), "old contents");
    // A writer that throws: the exception goes on, the temporary does not stay.
    std::string err;
    EXPECT_THROW(
        velmora_tools::writeWhole(
            old,
            [](const std::string &, std::string *) -> bool { throw std::runtime_error("boom"); },
            &err),
        std::runtime_error);
    EXPECT_EQ(contents(old), "old contents");
    EXPECT_NO_TEMPORARIES(dir);
}

TEST(WholeFile, AWholeWriteReplacesTheTargetAsAnyNewFileIsMade)
{
    std::string dir = freshDir(), target = dir + "/out.bin";
    put(target, "old");
    std::string err, bytes(1 << 20, 'x');
    bytes[12345] = '\0';
    mode_t mask = ::umask(027);
    bool ok = velmora_tools::writeWholeBytes(target, bytes, &err);
    ::umask(mask);
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(contents(target), bytes);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the process's umask, not a private temporary's mode";
    // An empty output is a whole one too.
    ASSERT_TRUE(velmora_tools::writeWholeBytes(target, "", &err)) << err;
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_NO_TEMPORARIES(dir);
}

// Stopped in the middle of its write by the test hook and then signalled: the process
// dies of the signal, as it would have, and its temporary goes with it.
TEST(WholeFile, ASignalDuringAWriteRemovesTheTemporary)
{
    std::string dir = freshDir(), target = dir + "/out.txt", fifo = dir + "/pause";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        put(target, "old");
        Child c = start(
            [&] {
                std::string err;
                velmora_tools::writeWholeBytes(target, std::string(100000, 'n'), &err);
            },
            {}, dir + "/stderr.txt", fifo);
        std::string temp = pausedAt(fifo);
        EXPECT_NE(temp.find(target + ".partial-" + std::to_string(c.pid) + "-"), std::string::npos)
            << temp;
        EXPECT_EQ(fs::file_size(temp), 100000u) << "stopped with the whole output in the temporary";
        ::kill(c.pid, sig);
        int status = wait(c);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_FALSE(fs::exists(temp));
        EXPECT_EQ(contents(target), "old");
        EXPECT_NO_TEMPORARIES(dir);
    }
}

// Processes writing one target at once: each has its own temporary, and what is left is
// one of them whole.
TEST(WholeFile, ConcurrentWritersNeverMix)
{
    std::string dir = freshDir(), target = dir + "/shared.bin";
    const int kWriters = 6, kRounds = 20;
    auto bytesOf = [](int writer) {
        return std::string(256 * 1024 + writer, static_cast<char>('a' + writer));
    };
    std::vector<Child> children;
    for (int w = 0; w < kWriters; ++w)
        children.push_back(start(
            [&, w] {
                std::string err;
                for (int r = 0; r < kRounds; ++r)
                    if (!velmora_tools::writeWholeBytes(target, bytesOf(w), &err)) ::_exit(1);
            },
            {}, dir + "/stderr-" + std::to_string(w) + ".txt"));
    for (const Child &c : children) {
        int status = wait(c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string left = contents(target);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left, bytesOf(left[0] - 'a'));
    EXPECT_NO_TEMPORARIES(dir);
}

// --- Through the tools ---------------------------------------------------------------

struct ToolRun {
    const char *name;
    // The command for a folder, and the output it writes first.
    std::function<std::vector<std::string>(const std::string &dir)> argv;
    std::string output;
};

std::string tinyScene(const std::string &dir)
{
    std::string scene = dir + "/scene.json";
    put(scene,
        R"({"image": {"width": 24, "height": 16}, "camera": {"position": [0, 0, -3]}, "lights": [{}],
      "objects": [{"name": "Ball", "mesh": {"type": "sphere"}, "surface": "S"}], "surfaces": {"S": {"shader": {"mode": "Add"}}}})");
    return scene;
}

std::vector<ToolRun> tools()
{
    return {
        {"velmora-panel",
         [](const std::string &dir) {
             return std::vector<std::string>{VELMORA_PANEL_PATH, "--out", dir};
         },
         "panel.txt"},
        {"velmora-preview",
         [](const std::string &dir) {
             return std::vector<std::string>{VELMORA_PREVIEW_PATH, tinyScene(dir), "-o",
                                             dir + "/out.exr", "--quiet"};
         },
         "out.exr"},
        {"velmora-preview -o .tif",
         [](const std::string &dir) {
             return std::vector<std::string>{VELMORA_PREVIEW_PATH, tinyScene(dir), "-o",
                                             dir + "/out.tif", "--quiet"};
         },
         "out.tif"},
        {"velmora-preview --save-object",
         [](const std::string &dir) {
             return std::vector<std::string>{VELMORA_PREVIEW_PATH, tinyScene(dir), "--save-object",
                                             "Ball", dir + "/out.lwo"};
         },
         "out.lwo"},
        {"velmora-gallery",
         [](const std::string &dir) {
             return std::vector<std::string>{VELMORA_GALLERY_PATH, tinyScene(dir), "-o",
                                             dir + "/sheet.png"};
         },
         "sheet.png"},
    };
}

// Each tool, with its output a FIFO or a folder: refused before the work with status 2
// (the command line names a place that cannot take the output), left as it was.
TEST(WholeFileTools, AnOutputThatIsNoRegularFileIsRefused)
{
    for (const ToolRun &t : tools()) {
        for (const char *kind : {"FIFO", "folder"}) {
            SCOPED_TRACE(std::string(t.name) + " into a " + kind);
            std::string dir = freshDir(), out = dir + "/" + t.output;
            if (std::string(kind) == "FIFO")
                ASSERT_EQ(::mkfifo(out.c_str(), 0644), 0);
            else
                fs::create_directory(out);
            int status = wait(start(nullptr, t.argv(dir), dir + "/stderr.txt"));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
            std::string err = contents(dir + "/stderr.txt");
            EXPECT_NE(
                err.find("cannot write " + out + ": it is a " + kind + ", not a regular file"),
                std::string::npos)
                << err;
            EXPECT_EQ(fs::is_fifo(out), std::string(kind) == "FIFO");
            EXPECT_EQ(fs::is_directory(out), std::string(kind) == "folder");
            EXPECT_NO_TEMPORARIES(dir);
        }
    }
}

// Each tool stopped in the middle of writing its first output and sent SIGTERM.
TEST(WholeFileTools, SigtermInTheMiddleOfAWriteLeavesTheOldOutput)
{
    for (const ToolRun &t : tools()) {
        SCOPED_TRACE(t.name);
        std::string dir = freshDir(), out = dir + "/" + t.output, fifo = dir + "/pause";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        put(out, "the old output");
        Child c = start(nullptr, t.argv(dir), dir + "/stderr.txt", fifo);
        std::string temp = pausedAt(fifo);
        EXPECT_EQ(temp.rfind(out + ".partial-", 0), 0u) << temp;
        EXPECT_GT(fs::file_size(temp), 0u) << "the new output is in the temporary";
        ::kill(c.pid, SIGTERM);
        int status = wait(c);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(contents(out), "the old output");
        EXPECT_NO_TEMPORARIES(dir);
    }
}

// Under a file-size limit smaller than any output: each write fails with the system's
// reason and status 1, instead of the process dying of SIGXFSZ with half a file.
TEST(WholeFileTools, AFileSizeLimitFailsTheWriteAndKeepsTheOldOutput)
{
    for (const ToolRun &t : tools()) {
        SCOPED_TRACE(t.name);
        std::string dir = freshDir(), out = dir + "/" + t.output;
        put(out, "old");
        // The scene file is written here, before the child takes the limit.
        std::vector<std::string> argv = t.argv(dir);
        int status = wait(start(nullptr, argv, dir + "/stderr.txt", "", 300));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        std::string err = contents(dir + "/stderr.txt");
        EXPECT_NE(err.find("cannot write " + out + ": " + std::strerror(EFBIG)), std::string::npos)
            << err;
        EXPECT_EQ(contents(out), "old");
        EXPECT_NO_TEMPORARIES(dir);
    }
}

// Runs of one tool writing into one folder at once all succeed, each output whole.
TEST(WholeFileTools, ConcurrentRunsIntoOneFolderDoNotCollide)
{
    std::string dir = freshDir();
    ASSERT_EQ(wait(start(nullptr, {VELMORA_PANEL_PATH, "--out", dir}, dir + "/stderr-first.txt")),
              0);
    std::string expected = contents(dir + "/panel.txt"),
                picture = contents(dir + "/panel-surface.png");
    ASSERT_FALSE(expected.empty());
    std::vector<Child> runs;
    for (int i = 0; i < 6; ++i)
        runs.push_back(start(nullptr, {VELMORA_PANEL_PATH, "--out", dir},
                             dir + "/stderr-" + std::to_string(i) + ".txt"));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        int status = wait(runs[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << status << ": " << contents(dir + "/stderr-" + std::to_string(i) + ".txt");
    }
    EXPECT_EQ(contents(dir + "/panel.txt"), expected);
    EXPECT_EQ(contents(dir + "/panel-surface.png"), picture);
    EXPECT_NO_TEMPORARIES(dir);
}

// A saved object takes no fixed temporary name: a link planted at OUT.lwo.part does not
// send it elsewhere, a file of that name is kept, and saves into one file at once each
// land whole.
TEST(WholeFileTools, SavedObjectsTakeNoFixedNameAndLandWhole)
{
    std::string dir = freshDir(), out = dir + "/out.lwo", part = out + ".part";
    const std::string scene = tinyScene(dir);
    auto save = [&](const std::string &err) {
        return start(nullptr, {VELMORA_PREVIEW_PATH, scene, "--save-object", "Ball", out}, err);
    };
    ASSERT_EQ(wait(save(dir + "/stderr-first.txt")), 0) << contents(dir + "/stderr-first.txt");
    const std::string expected = contents(out);
    ASSERT_FALSE(expected.empty());
    put(dir + "/victim.txt", "another file");
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link at OUT.lwo.part" : "a file named OUT.lwo.part");
        fs::remove(out);
        fs::remove(part);
        if (link)
            fs::create_symlink(dir + "/victim.txt", part);
        else
            put(part, "the user's own");
        EXPECT_EQ(wait(save(dir + "/stderr.txt")), 0) << contents(dir + "/stderr.txt");
        EXPECT_EQ(contents(out), expected);
        EXPECT_EQ(fs::is_symlink(part), link);
        EXPECT_EQ(contents(part), link ? "another file" : "the user's own");
        EXPECT_EQ(contents(dir + "/victim.txt"), "another file");
    }
    fs::remove(part);
    std::vector<Child> runs;
    for (int i = 0; i < 16; ++i)
        runs.push_back(save(dir + "/stderr-" + std::to_string(i) + ".txt"));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        int status = wait(runs[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << status << ": " << contents(dir + "/stderr-" + std::to_string(i) + ".txt");
    }
    EXPECT_EQ(contents(out), expected);
    EXPECT_NO_TEMPORARIES(dir);
}

// Whether a process has ended: gone, or a zombie waiting for whoever took it over.
bool ended(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text.compare(close, 4, ") Z ") == 0);
}

// The mesh reader's child goes with the preview, whether the preview is asked to stop
// or killed outright, instead of reading on without a parent.
TEST(ReaderChild, EndsWithThePreview)
{
    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        std::string dir = freshDir(), fifo = dir + "/reader";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        put(dir + "/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        put(dir + "/scene.json", R"({"camera": {"position": [0, 0, -3]}, "lights": [{}],
            "objects": [{"mesh": {"type": "obj", "file": "tri.obj"}, "surface": "S"}],
            "surfaces": {"S": {}}})");
        ::setenv("VELMORA_TEST_PAUSE_IN_READER", fifo.c_str(), 1);
        Child preview = start(
            nullptr, {VELMORA_PREVIEW_PATH, dir + "/scene.json", "-o", dir + "/out.png", "--quiet"},
            dir + "/stderr.txt");
        ::unsetenv("VELMORA_TEST_PAUSE_IN_READER");
        const pid_t reader = static_cast<pid_t>(std::stol(pausedAt(fifo)));
        EXPECT_FALSE(ended(reader));
        ::kill(preview.pid, sig);
        int status = wait(preview);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        bool gone = false;
        for (int i = 0; i < 500 && !gone; ++i) {
            gone = ended(reader);
            if (!gone) ::usleep(10000);
        }
        EXPECT_TRUE(gone) << "the reader " << reader << " runs on";
        if (!gone) ::kill(reader, SIGKILL);
        EXPECT_FALSE(fs::exists(dir + "/out.png"));
    }
}

// Under a limit of address space, from too little to start a render's threads to
// enough for the render: each run renders, or says in one line what it could not have
// and ends with status 1; none ends by a signal. A picture or a sheet larger than the
// limit allows is refused before the work, saying how much it needs.
TEST(ScarceMemory, EachRunRendersOrSaysWhatItCannotHave)
{
    if (!preview::childMemoryBounded())
        GTEST_SKIP() << "sanitizer builds reserve more address space than any limit allows";
    std::string dir = freshDir();
    const std::string scene = tinyScene(dir);
    for (rlim_t mb : {160, 240, 320, 400, 480, 560, 640, 800, 1200}) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        int status = wait(start(nullptr,
                                {VELMORA_PREVIEW_PATH, scene, "--threads", "24", "--size",
                                 "200x150", "-o", dir + "/out.exr", "--quiet"},
                                dir + "/stderr.txt", "", RLIM_INFINITY, mb << 20));
        ASSERT_TRUE(WIFEXITED(status))
            << "ended by signal " << WTERMSIG(status) << ": " << contents(dir + "/stderr.txt");
        std::string err = contents(dir + "/stderr.txt");
        if (WEXITSTATUS(status) == 0) continue;
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        EXPECT_EQ(err.rfind("velmora-preview: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NO_TEMPORARIES(dir);
    }
    struct Case {
        const char *name;
        std::vector<std::string> argv;
        const char *says;
    };
    put(dir + "/large.json",
        R"({"image": {"width": 4096, "height": 4096}, "camera": {"position": [0, 0, -3]}, "lights": [{}],
      "objects": [{"mesh": {"type": "sphere"}, "surface": "S"}], "surfaces": {"S": {"shader": {}}}})");
    const Case cases[] = {
        {"a picture larger than memory allows",
         {VELMORA_PREVIEW_PATH, scene, "--size", "16384x16384", "-o", dir + "/big.exr"},
         "velmora-preview: a 16384 x 16384 picture needs 15.0 GiB to render and write, more "
         "than the "},
        {"a sheet larger than memory allows",
         {VELMORA_GALLERY_PATH, dir + "/large.json", "-o", dir + "/sheet.png"},
         "velmora-gallery: the sheet: a 32768 x "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int status =
            wait(start(nullptr, c.argv, dir + "/stderr.txt", "", RLIM_INFINITY, rlim_t(2) << 30));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        std::string err = contents(dir + "/stderr.txt");
        EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
        EXPECT_NE(err.find("GiB a picture may take here\n"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(dir + "/big.exr"));
    EXPECT_FALSE(fs::exists(dir + "/sheet.png"));
}

}  // namespace
