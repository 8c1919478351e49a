// How every tool of the project reads its command line: help and version on standard
// output with status 0, a refused command line on standard error with status 2.
#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#ifndef VELMORA_MODULE_PATH
#define VELMORA_MODULE_PATH "Orvik_Velmora.p"
#endif

namespace velmora_tools {

// --version: the tool's name and the project's version.
inline void addVersionFlag(CLI::App &app)
{
    app.set_version_flag("--version", app.get_name() + " " + VELMORA_VERSION);
}

// --module: the module file to load in place of the build's.
inline CLI::Option *addModuleOption(CLI::App &app, std::string &path)
{
    return app
        .add_option("--module", path, "the module file (default: the build's Orvik_Velmora.p)")
        ->type_name("FILE");
}

// --list-settings: every setting of the shader's panel as a table (settingsTable).
inline CLI::Option *addListSettingsFlag(CLI::App &app, bool &list)
{
    return app.add_flag(
        "--list-settings", list,
        "print every setting of the shader's panel (key, label, tab, kind, default, what it "
        "takes) as a Markdown table, and write nothing");
}

// Parses the command line; -1 when the tool goes on, else the status to exit with.
inline int parseCommandLine(CLI::App &app, int argc, char **argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "%s: %s\nRun with --help for the options.\n", app.get_name().c_str(),
                     e.what());
        return 2;
    }
    return -1;
}

}  // namespace velmora_tools
