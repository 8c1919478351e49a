# How the project's test executables are built and registered: each GoogleTest case
# runs in a process of its own, so module-wide state starts fresh for every test.
include(GoogleTest)

function(velmora_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELMORA_MODULE_PATH="$<TARGET_FILE:Orvik_Velmora>")
  add_dependencies(${name} Orvik_Velmora)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
