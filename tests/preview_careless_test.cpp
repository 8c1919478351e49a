// The mistakes a new user makes, each run through the real tools: what each now says on
// standard error, and the status it exits with. A refused command writes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "golden_image.h"

// Runs the command-line tools as child processes on small scenes written to a scratch folder, then
// checks their exit status, what they print and which files are there afterwards. Helpers build
// the scene text, put it on disk and pass a command through the shell. The table test loops over
// its rows in one shared folder, where a row with a scene overwrites case.json, so the rows must
// run one after another. The last test needs the child's process id to kill it, so it spawns the
// tool directly and hands on this environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, as the iterator over a failed stream equals
// the end at once; a caller cannot tell it from an empty file.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces a file already there. The stream is a temporary, closed at the end of the statement, so
// the text is written out before a command started next reads it.
void put(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A command run from `dir`: its exit status, standard output and standard error.
struct Ran {
    // -1 when the shell did not exit normally, a value no test here expects.
    int status;
    std::string out, err;
};
// The shell changes to `dir` first, so relative names in `command` count from there; when that
// fails, the command is not started and the status is not 0. The two streams go to files in `dir`,
// which the next run there overwrites, and are read back after the shell has ended.
Ran run(const std::string &dir, const std::string &command)
{
    std::string out = dir + "/run-stdout.txt", err = dir + "/run-stderr.txt";
    int status =
        std::system(("cd '" + dir + "' && " + command + " > " + out + " 2> " + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

const std::string kPreview = VELMORA_PREVIEW_PATH, kPanel = VELMORA_PANEL_PATH,
                  kGallery = VELMORA_GALLERY_PATH;

// A lit sphere in view whose surface S carries the shader with `shader` as its block;
// `extra` adds members to the scene's top level.
std::string sphereScene(
    const std::string &shader, const std::string &extra = "",
    const std::string &camera = R"({"position": [0, 0, -4], "target": [0, 0, 0]})")
{
    return "{\n\"image\": {\"width\": 24, \"height\": 16},\n\"camera\": " + camera +
           ",\n\"lights\": [{\"name\": \"Key\"}],\n" + extra +
           "\"objects\": [{\"name\": \"Ball\", \"mesh\": {\"type\": \"sphere\"}, \"surface\": "
           "\"S\"}],\n"
           "\"surfaces\": {\"S\": {\"shader\": " +
           shader + "}}\n}\n";
}

// Two triangles facing the camera: one of material "Walls", one whose material name is
// the Latin-1 bytes of "Terraindæk".
const char kMesh[] =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nusemtl Walls\nf 1 2 3\nusemtl Terraind\xe6k\nf 2 4 3\n";

// `mapping` becomes the object's "surfaces", from the mesh's material names to the scene's
// surfaces. Of the two surfaces only "Deck" has a shader, so evaluations are counted only when a
// material is mapped to it.
std::string meshScene(const std::string &mapping)
{
    return "{\n\"image\": {\"width\": 24, \"height\": 16},\n"
           "\"camera\": {\"position\": [0.5, 0.5, -3], \"target\": [0.5, 0.5, 0]},\n"
           "\"lights\": [{\"name\": \"Key\"}],\n"
           "\"objects\": [{\"name\": \"House\", \"mesh\": {\"type\": \"obj\", \"file\": "
           "\"house.obj\"},\n"
           " \"surfaces\": " +
           mapping +
           "}],\n\"surfaces\": {\"Wall\": {}, \"Deck\": {\"shader\": {\"Kd\": 0.5}}}\n}\n";
}

// One row of the table below. Members from `absent` on have defaults, so a row stops at the last
// one it needs; to set a later one it must spell out those before it, as the Latin-1 row does.
struct Careless {
    const char *name;
    std::string scene;    // written as case.json when not empty
    std::string command;  // run from the case's folder
    int status;
    // Each is looked for after the end of the one before, so text that varies, such as a path or
    // the system's reason, can be left out between two of them.
    std::vector<std::string> says;   // on standard error, each in order of the list
    std::string absent = {};         // a file the command must not leave behind
    bool needsUnprivileged = false;  // permissions bind only a user that is not root
    const char *never = nullptr;     // what standard error must not hold
};

// Each careless input, with what the tools now say about it and how they end.
TEST(CarelessInput, EachMistakeIsSaidBeforeTheRender)
{
    const std::string dir = velmora_test::outputDir() + "/careless";
    fs::remove_all(dir);
    fs::create_directories(dir + "/ro");
    put(dir + "/house.obj", kMesh);
    // The material's name holds a raw escape byte. Its row wants it shown as the text \x1B, with
    // no such byte on standard error.
    put(dir + "/escape.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Red\x1b[2Jx\nf 1 2 3\n");
    put(dir + "/a-file", "not a folder");
    put(dir + "/random.bin", "\x13\x37\xfe\xed random bytes, not settings \x01\x02");
    // The stored settings name this picture without a folder, so the copy here lets the row that
    // loads stored.txt read it, while the one under elsewhere/ finds none.
    fs::copy_file(std::string(VELMORA_SCENES_DIR) + "/tests/wood.png", dir + "/wood.png");
    fs::create_directories(dir + "/elsewhere");

    // Stored settings as the tools write them, then edited as a careless hand would.
    put(dir + "/make.json",
        sphereScene(
            R"({"Kd": 0.5, "color": {"value": [1, 1, 1], "texture": [{"kind": "image", "image": "Wood"}]}})",
            "\"images\": {\"Wood\": \"wood.png\"},\n"));
    ASSERT_EQ(run(dir, kPreview + " make.json --save-settings S stored.txt --text").status, 0);
    std::string stored = slurp(dir + "/stored.txt");
    std::string edited = stored;
    ASSERT_NE(edited.find("\"mode\""), std::string::npos);
    // Six characters are the word with its two quotes. The renamed key is the one item the shader
    // then skips. The assertion above matters, as replace() throws when the position is npos.
    edited.replace(edited.find("\"mode\""), 6, "\"modus\"");
    const std::string lib = "{ PluginDataLib\n  37\n";
    ASSERT_NE(edited.find(lib), std::string::npos);
    // Goes in straight after the opening lines of PluginDataLib, so the new block lies inside it
    // and is the one block passed over as unknown.
    edited.insert(edited.find(lib) + lib.size(), "  { FutureBlock\n    1\n  }\n");
    put(dir + "/edited.txt", edited);
    put(dir + "/elsewhere/stored.txt", stored);  // its image is not beside it
    put(dir + "/ro/kept.png", "");
    // Comes after kept.png is in the folder, since an ordinary user could not create it there
    // later. Read and search stay allowed, which the walk over the whole folder after a refused
    // row needs.
    fs::permissions(dir + "/ro", fs::perms::owner_read | fs::perms::owner_exec);

    const std::string render = kPreview + " case.json --quiet -o out.png";
    // Rows with status 0 render in spite of a warning; those with 2 are refused. Percents are
    // given as fractions, so "Kl": 30 is said as 3000 %, -0.2 as -20 % and -3 as -300 %. In the
    // Latin-1 row "; 0 evaluations" must be absent: that shows that the mesh's byte e6 matched the
    // scene's UTF-8 letter and Deck's shader ran.
    const Careless cases[] = {
        {"a mapping that names nothing in the mesh",
         meshScene(R"({"Roofs": "Wall", "Walls": "Wall"})"),
         render,
         2,
         {"house.obj: the object's \"surfaces\" maps \"Roofs\", which the mesh does not have; the "
          "mesh's names: "
          "\"Terraindæk\", \"Walls\" (names that are not UTF-8 are read as Latin-1)"},
         "out.png"},
        {"a Latin-1 name mapped as it is shown",
         meshScene(R"({"Walls": "Wall", "Terraindæk": "Deck"})"),
         render + " --stats",
         0,
         {" evaluations, "},
         "",
         false,
         "; 0 evaluations"},
        {"a percent given as a whole number",
         sphereScene(R"({"use_Kl": true, "Kl": 30})"),
         render,
         0,
         {"case.json:6: warning: \"Kl\": 3000 % is beyond the Luminosity control's 0 to 100 %; "
          "taken as given"}},
        {"a negative percent in keys",
         sphereScene(R"({"Kd": {"keys": [[1, 0.5], [10, -0.2]]}})"),
         render,
         0,
         {"case.json:6: warning: \"Kd\" at frame 10: -20 % is beyond the Diffuse control's 0 to "
          "100 %"}},
        {"a color beyond 1",
         sphereScene(R"({"color": [255, 128, 0]})"),
         render,
         0,
         {"warning: \"color\": [255, 128, 0] is beyond the Color control's 0 to 1 a component"}},
        {"a negative edit in the panel tool",
         "",
         kPanel + " --out panel --set Kd=-3",
         0,
         {"velmora-panel: warning: --set Kd=-3: -300 % is beyond the Diffuse control's 0 to 100 %; "
          "taken as given"}},
        {"no light and no ambient",
         "{\"camera\": {\"position\": [0, 0, -4]},\n\"objects\": [{\"mesh\": {\"type\": "
         "\"sphere\"}, \"surface\": "
         "\"S\"}],\n\"surfaces\": {\"S\": {}}}\n",
         render,
         0,
         {"case.json: warning: the scene has no light and no ambient light: only luminous surfaces "
          "will show"}},
        {"a camera looking away",
         sphereScene("{}", "", R"({"position": [0, 0, -4], "target": [0, 0, -8]})"),
         render,
         0,
         {"case.json: warning: the camera sees no object at frame 1: every object's bounds lie "
          "outside its view"}},
        {"a shaded surface no object uses",
         "{\"camera\": {\"position\": [0, 0, -4]},\n\"lights\": [{}],\n\"objects\": [{\"mesh\": "
         "{\"type\": "
         "\"sphere\"}, \"surface\": \"S\"}],\n\"surfaces\": {\"S\": {},\n \"Roofs\": {\"shader\": "
         "{}}}}\n",
         render,
         0,
         {"case.json:5: warning: surface \"Roofs\" carries the shader, but no object's polygons "
          "use it"}},
        {"random bytes as stored settings",
         sphereScene(R"({"stored": "random.bin"})"),
         render,
         2,
         {"case.json:6: ",
          "random.bin holds no settings the shader read: it is not a file of stored settings, or "
          "of "
          "another version"},
         "out.png"},
        {"stored settings read in part",
         sphereScene(R"({"stored": "edited.txt"})", "\"images\": {\"Wood\": \"wood.png\"},\n"),
         render,
         0,
         {"case.json:7: warning: ",
          "edited.txt: the shader read 36 items, skipped 1 (\"modus\"), and passed over 1 "
          "blocks it does not know"}},
        {"stored settings naming an image the scene lacks",
         sphereScene(R"({"stored": "stored.txt"})"),
         render,
         0,
         {"warning: stored.txt names the image \"wood\", which the scene's images do not hold; "
          "read from "}},
        {"stored settings naming an image nowhere",
         sphereScene(R"({"stored": "elsewhere/stored.txt"})"),
         render,
         0,
         {"warning: elsewhere/stored.txt names the image \"wood.png\", which cannot be read (",
          ") and the scene's images do not hold: its layer has no image"}},
        {"a picture into a folder that is not there",
         sphereScene("{}"),
         kPreview + " case.json -o no-dir/out.png",
         2,
         {"velmora-preview: cannot write no-dir/out.png: its folder no-dir does not exist"}},
        {"a picture under a file",
         sphereScene("{}"),
         kPreview + " case.json -o a-file/out.png",
         2,
         {"velmora-preview: cannot write a-file/out.png: Not a directory"}},
        {"a picture into a read-only folder",
         sphereScene("{}"),
         kPreview + " case.json -o ro/out.png",
         2,
         {"velmora-preview: cannot write ro/out.png: Permission denied"},
         "ro/out.png",
         true},
        {"a read-only picture",
         sphereScene("{}"),
         kPreview + " case.json -o ro/kept.png",
         2,
         {"velmora-preview: cannot write ro/kept.png: Permission denied"},
         "",
         true},
        {"a sequence into a folder that is not there",
         sphereScene("{}"),
         kPreview + " case.json --frames 1-3 -o seq/f.png",
         2,
         {"velmora-preview: cannot write seq/f.0001.png: its folder seq does not exist"}},
        {"settings saved into a folder that is not there",
         sphereScene("{}"),
         kPreview + " case.json --save-settings S no-dir/s.bin",
         2,
         {"velmora-preview: cannot write no-dir/s.bin: its folder no-dir does not exist"}},
        {"panel pictures into a folder that is not there",
         sphereScene("{}"),
         kPreview + " case.json --panel S --panel-out no-dir/p",
         2,
         {"velmora-preview: cannot write no-dir/p-Surface.png: its folder no-dir does not exist"}},
        {"a gallery sheet into a folder that is not there",
         sphereScene("{}"),
         kGallery + " case.json -o no-dir/g.png",
         2,
         {"velmora-gallery: cannot write no-dir/g.png: its folder no-dir does not exist"}},
        {"the panel tool's folder under a file",
         "",
         kPanel + " --out a-file/panel",
         2,
         {"velmora-panel: cannot make the folder a-file/panel: Not a directory"}},
        {"a surface to list without --list-settings",
         sphereScene("{}"),
         kPreview + " case.json --surface S",
         2,
         {"--surface requires --list-settings"}},
        {"a mesh's name that holds an escape sequence",
         "{\"camera\": {}, \"objects\": [{\"mesh\": {\"type\": \"obj\", \"file\": \"escape.obj\"}, "
         "\"surfaces\": {\"Nope\": \"S\"}}], \"surfaces\": {\"S\": {}}}",
         render,
         2,
         {"the mesh's names: \"Red\\x1B[2Jx\""},
         "out.png",
         false,
         "\x1b"},
        {"a scene's name that holds a NUL",
         meshScene(R"({"No\u0000pe": "Wall"})"),
         render,
         2,
         {"maps \"No\\x00pe\", which the mesh does not have; the mesh's names: "}},
        {"settings listed for a surface without the shader",
         sphereScene("{}"),
         kPreview + " case.json --list-settings --surface Nope",
         2,
         {"velmora-preview: surface \"Nope\" carries no shader (those that do: \"S\")"}},
    };
    const bool root = ::geteuid() == 0;
    for (const Careless &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUnprivileged && root) continue;  // a superuser writes through permissions
        if (!c.scene.empty()) put(dir + "/case.json", c.scene);
        // A row that rendered leaves out.png, which would fail the `absent` check of a later
        // refused row. When there is none, remove() returns false without an error.
        fs::remove(dir + "/out.png");
        Ran r = run(dir, c.command);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::size_t at = 0;
        for (const std::string &s : c.says) {
            std::size_t found = r.err.find(s, at);
            EXPECT_NE(found, std::string::npos) << "wanted: " << s << "\nstderr: " << r.err;
            if (found != std::string::npos) at = found + s.size();
        }
        if (c.never) {
            EXPECT_EQ(r.err.find(c.never), std::string::npos) << r.err;
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(fs::exists(dir + "/" + c.absent));
        }
        // A refused command leaves nothing behind, not even the check's own temporary.
        if (c.status != 0) {
            for (const auto &e : fs::recursive_directory_iterator(dir)) {
                EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos)
                    << e.path();
            }
        }
    }
    // An ordinary user cannot delete kept.png from a read-only folder, so remove_all at the start
    // of the next run needs the write permission back.
    fs::permissions(dir + "/ro", fs::perms::owner_all);
}

// The loaded settings as the scene leaves them, not the module's defaults.
TEST(CarelessInput, ListSettingsWithASurfaceShowsItsValues)
{
    const std::string dir = velmora_test::outputDir() + "/careless-list";
    fs::create_directories(dir);
    put(dir + "/make.json", sphereScene(R"({"Kd": 0.5, "mode": "Multiply"})"));
    ASSERT_EQ(run(dir, kPreview + " make.json --save-settings S stored.bin").status, 0);
    // Kd and mode come from the stored file, Ks from the scene's own keys; the one list must show
    // them merged.
    put(dir + "/case.json", sphereScene(R"({"stored": "stored.bin", "Ks": 0.25})"));
    Ran r = run(dir, kPreview + " case.json --list-settings --surface S");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("| key | label | tab | kind | value | takes |"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("| `Kd` | Diffuse | Surface | percent | 50.0 % |"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("| `Ks` | Specularity | Surface | percent | 25.0 % |"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("| `mode` | Compose mode | (above the tabs) | choice | Multiply |"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

// velmora-panel --out makes its folder, parents and all.
TEST(CarelessInput, ThePanelToolMakesItsFolder)
{
    const std::string dir = velmora_test::outputDir() + "/careless-panel";
    fs::remove_all(dir);
    fs::create_directories(dir);
    Ran r = run(dir, kPanel + " --out new/deeper");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir + "/new/deeper/panel.txt"));
    EXPECT_TRUE(fs::is_regular_file(dir + "/new/deeper/panel-surface.png"));
    // A path longer than the system takes: refused, and the folders made on the way
    // there are gone again.
    std::string tooLong = "long";
    // Each name has 250 characters, within the usual limit of 255, so no folder is refused for its
    // own name. Together they make 4 + 20 * 251 = 5024 characters, past the 4096 that Linux takes
    // for a path.
    for (int i = 0; i < 20; ++i) tooLong += "/" + std::string(250, 'a' + i % 26);
    r = run(dir, kPanel + " --out " + tooLong);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("velmora-panel: cannot make the folder " + tooLong + ": "),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir + "/long"));
}

// A sequence stopped after its second frame has said it wrote the first: each line is
// out as its frame is, not held in a buffer that the stop loses.
TEST(CarelessInput, ASequenceStoppedKeepsItsWroteLines)
{
    const std::string dir = velmora_test::outputDir() + "/careless-seq";
    fs::remove_all(dir);
    fs::create_directories(dir);
    put(dir + "/case.json", sphereScene("{}"));
    // Output to a file rather than a terminal is by default held by the C library until its buffer
    // fills or the program ends, the case in which a kill loses lines.
    const std::string out = dir + "/stdout.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {
        kPreview, dir + "/case.json", "--quiet", "--size", "640x480",     "--samples",
        "16",     "--frames",         "1-200",   "-o",     dir + "/f.png"};
    std::vector<char *> argv;
    // The pointers lead into the strings of `args`, which must stay alive and unchanged until the
    // spawn. The list ends with a null pointer, as exec needs.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // No shell stands between, so `pid` is the tool itself and the signal reaches it.
    ASSERT_EQ(posix_spawn(&pid, kPreview.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Once the second frame's file is there, the first frame's line has been said.
    const std::string second = dir + "/f.0002.png";
    for (int i = 0; i < 60000 && !fs::exists(second); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGKILL);
    // Waiting reaps the child and makes sure that it has stopped writing before its output is
    // read.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Checked after the kill and the wait, so a timeout leaves no process running.
    ASSERT_TRUE(fs::exists(second));
    EXPECT_TRUE(WIFSIGNALED(status))
        << "the sequence ended before it was stopped; nothing was shown";
    // The second frame's line is not asked for: the kill can land between its file and its line.
    EXPECT_NE(slurp(out).find("wrote " + dir + "/f.0001.png\n"), std::string::npos) << slurp(out);
}

}  // namespace
