// Files an object names as its author's machine wrote them, found here by the host's
// content-folder rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/content_path.h"

namespace {

namespace fs = std::filesystem;

TEST(ContentPaths, WrittenPathsTakenApart)
{
    struct Case {
        const char *written, *drive;
        bool rooted;
        const char *rest;
    } cases[] = {
        {"Q:ASSIMP/models/earthSpherical.jpg", "Q", true, "ASSIMP/models/earthSpherical.jpg"},
        {"C:\\Users\\me\\Images\\wood.png", "C", true, "Users/me/Images/wood.png"},
        {"Work:Images/wood.png", "Work", true, "Images/wood.png"},
        {"/home/me/wood.png", "", true, "home/me/wood.png"},
        {"Images/wood.png", "", false, "Images/wood.png"},
        {"../../3DS/wood.png", "", false, "../../3DS/wood.png"},
        {"Images/a:b.png", "", false, "Images/a:b.png"},  // a colon after a separator
        {"", "", false, ""},
    };
    for (const Case &c : cases) {
        hostsim::WrittenPath w = hostsim::splitWrittenPath(c.written);
        EXPECT_EQ(w.drive, c.drive) << c.written;
        EXPECT_EQ(w.rooted, c.rooted) << c.written;
        EXPECT_EQ(w.rest, c.rest) << c.written;
    }
}

TEST(ContentPaths, DefaultFoldersAreTheOpenedFilesAndItsParent)
{
    EXPECT_EQ(hostsim::contentFolders("/lib/content", "/work/Scenes/a.lws"),
              (std::vector<std::string>{"/lib/content"}));
    EXPECT_EQ(hostsim::contentFolders("", "/work/Scenes/a.lws"),
              (std::vector<std::string>{"/work/Scenes", "/work"}));
    EXPECT_EQ(hostsim::contentFolders("", "a.json"), (std::vector<std::string>{".", ".."}));
}

// A content folder with Objects/ and Images/, and an object beside its own Images/: each
// way of writing a path finds its file, or says every place it looked.
TEST(ContentPaths, FilesFoundByTheContentRule)
{
    const fs::path root = fs::path(::testing::TempDir()) / "velmora-content";
    fs::remove_all(root);
    for (const char *f :
         {"content/Images/earth.jpg", "content/Objects/globe.lwo", "elsewhere/globe.lwo",
          "elsewhere/Images/moon.png", "elsewhere/sun.png", "elsewhere/maps/ground.png"}) {
        fs::create_directories((root / f).parent_path());
        std::ofstream(root / f) << "x";
    }
    fs::create_directories(root / "content/Images/folder.png");  // not a regular file
    const std::string content = (root / "content").generic_string();
    const std::string object = (root / "elsewhere/globe.lwo").generic_string();
    const std::string elsewhere = (root / "elsewhere").generic_string();
    struct Case {
        const char *name, *written;
        std::string found;  // "" for none
        bool asWritten;
    } cases[] = {
        {"relative, under the content folder", "Images/earth.jpg", content + "/Images/earth.jpg",
         true},
        {"a drive path, under the content folder", "Q:Images/earth.jpg",
         content + "/Images/earth.jpg", false},
        {"a Windows path, by its name in Images beside the object", "C:\\textures\\moon.png",
         elsewhere + "/Images/moon.png", false},
        {"a drive path, by its name beside the object", "Q:ASSIMP/x/sun.png",
         elsewhere + "/sun.png", false},
        {"relative to the object, as a saved object names its pictures", "maps/ground.png",
         elsewhere + "/maps/ground.png", true},
        {"a POSIX path that names a file", "", "", true},  // filled below
        {"a folder is no image", "Images/folder.png", "", false},
        {"nowhere", "Q:ASSIMP/x/mars.jpg", "", false},
    };
    const std::string posix = (root / "elsewhere/sun.png").generic_string();
    cases[5].written = posix.c_str();
    cases[5].found = posix;
    for (const Case &c : cases) {
        hostsim::ContentFile f = hostsim::findContentFile(c.written, {content}, object);
        EXPECT_EQ(f.path, c.found) << c.name;
        const std::string note = hostsim::contentFileNote(c.written, f);
        if (c.found.empty()) {
            EXPECT_NE(note.find("not found (tried "), std::string::npos) << c.name << ": " << note;
            for (const std::string &t : f.tried)
                EXPECT_NE(note.find(t), std::string::npos) << c.name << ": " << t;
        } else {
            EXPECT_EQ(f.asWritten, c.asWritten) << c.name;
            EXPECT_EQ(note.empty(), c.asWritten) << c.name << ": " << note;
            if (!c.asWritten) EXPECT_NE(note.find("using " + c.found), std::string::npos) << note;
        }
    }
    // What a path that is found nowhere looked at, in order: the whole path without its
    // drive in the content folder, then with fewer leading folders, then beside the object.
    hostsim::ContentFile none = hostsim::findContentFile("Q:ASSIMP/x/mars.jpg", {content}, object);
    EXPECT_EQ(none.tried,
              (std::vector<std::string>{content + "/ASSIMP/x/mars.jpg", content + "/x/mars.jpg",
                                        content + "/mars.jpg", elsewhere + "/mars.jpg",
                                        elsewhere + "/Images/mars.jpg"}));
    // Without an object (a scene's objects), only the content folders.
    EXPECT_EQ(hostsim::findContentFile("E:LightWave/Objects/globe.lwo", {content}).path,
              content + "/Objects/globe.lwo");
    fs::remove_all(root);
}

}  // namespace
