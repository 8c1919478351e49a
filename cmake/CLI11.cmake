# CLI11, the command-line parser, is header-only. A native build finds Debian's package;
# a cross build reaches the same headers through a folder holding only them, never the
# host system's /usr/include as a whole.
if(TARGET CLI11::CLI11)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  find_path(VELMORA_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELMORA_CLI11_DIR)
    message(FATAL_ERROR "CLI11's headers (Debian package libcli11-dev) are needed")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${VELMORA_CLI11_DIR}/CLI ${dir}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
  target_include_directories(CLI11::CLI11 INTERFACE ${dir})
else()
  find_package(CLI11 REQUIRED)
endif()

# The tools' one way of reading a command line (tools/shared/command_line.h).
if(NOT TARGET velmora_command_line)
  add_library(velmora_command_line INTERFACE)
  target_include_directories(velmora_command_line INTERFACE ${PROJECT_SOURCE_DIR}/tools/shared)
  target_link_libraries(velmora_command_line INTERFACE CLI11::CLI11)
endif()
