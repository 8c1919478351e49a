# How the project's test executables are built and registered: each GoogleTest case
# runs in a process of its own, so module-wide state starts fresh for every test.
# A cross-built Windows suite runs under Wine (see VelmoraWine.cmake).
include_guard(GLOBAL)
include(GoogleTest)

set(VELMORA_UNDER_WINE OFF)
if(WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
  set(VELMORA_UNDER_WINE ON)
  include(${CMAKE_CURRENT_LIST_DIR}/VelmoraWine.cmake)
endif()

# GoogleTest: the system's package natively; for a cross build, Debian's googletest
# sources compiled with the cross compiler (the installed libraries are for Linux).
if(NOT TARGET GTest::gtest)
  if(CMAKE_CROSSCOMPILING)
    set(VELMORA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources built for a cross build")
    if(NOT EXISTS ${VELMORA_GTEST_SOURCE_DIR}/CMakeLists.txt)
      message(FATAL_ERROR "No GoogleTest sources at ${VELMORA_GTEST_SOURCE_DIR} "
        "(Debian package googletest); set VELMORA_GTEST_SOURCE_DIR")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VELMORA_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Its build names the targets GTest::gtest, GTest::gtest_main, GTest::gmock ...
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

# The module file as a test process should name it. Under Wine, Unix paths are reached
# through drive Z:.
if(VELMORA_UNDER_WINE)
  set(VELMORA_TEST_MODULE_PATH "Z:$<TARGET_FILE:Orvik_Velmora>")
else()
  set(VELMORA_TEST_MODULE_PATH "$<TARGET_FILE:Orvik_Velmora>")
endif()

# A test's temporary files (::testing::TempDir()) go in a folder of this build's own:
# /tmp is shared with every other build and checkout on the machine, whose runs of the
# same test would write, read and remove the same names at the same time.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
if(VELMORA_UNDER_WINE)
  set(VELMORA_TEST_TMPDIR "Z:${CMAKE_BINARY_DIR}/test-tmp")
else()
  set(VELMORA_TEST_TMPDIR "${CMAKE_BINARY_DIR}/test-tmp")
endif()

# FULL_UNWIND: under the address sanitizer, allocations are traced through uninstrumented
# libraries too, so that a leak inside one (tests/lsan.supp) is told apart by its stack.
function(velmora_add_gtest name)
  cmake_parse_arguments(ARG "FULL_UNWIND" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELMORA_MODULE_PATH="${VELMORA_TEST_MODULE_PATH}")
  add_dependencies(${name} Orvik_Velmora)
  set(properties PROPERTIES)
  set(discovery_timeout 60)
  if(VELMORA_UNDER_WINE)
    # The first listing under Wine also creates the prefix.
    set(discovery_timeout 180)
    velmora_wine_fixture_tests()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${VELMORA_WINE_RUNNER})
    list(APPEND properties FIXTURES_REQUIRED ${VELMORA_WINE_FIXTURE})
  endif()
  # Set as a change of its own: a second ENVIRONMENT entry would not survive discovery.
  list(APPEND properties ENVIRONMENT_MODIFICATION "TEST_TMPDIR=set:${VELMORA_TEST_TMPDIR}/")
  if(ARG_FULL_UNWIND AND "${CMAKE_CXX_FLAGS}" MATCHES "-fsanitize=[^ ]*address")
    list(APPEND properties ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery_timeout} ${properties})
endfunction()
