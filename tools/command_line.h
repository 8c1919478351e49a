// How every tool of the project reads its command line: help and version on standard
// output with status 0, a refused command line on standard error with status 2.
#pragma once

#include <cstdio>

#include <CLI/CLI.hpp>

namespace velmora_tools {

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
        std::fprintf(stderr, "%s: %s\nRun with --help for the options.\n", app.get_name().c_str(), e.what());
        return 2;
    }
    return -1;
}

}  // namespace velmora_tools
