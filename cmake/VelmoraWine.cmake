# Cross-built Windows programs run under Wine: a runner script in the build directory
# carries this build's prefix, server and TMPDIR, and is the crosscompiling emulator,
# so that ctest and test discovery both use it. A setup and a cleanup test start and
# stop the server around every test that runs under Wine.
include_guard(GLOBAL)

find_program(VELMORA_WINE NAMES wine wine64 REQUIRED)
find_program(VELMORA_WINESERVER NAMES wineserver REQUIRED)
find_program(VELMORA_WINEBOOT NAMES wineboot REQUIRED)

set(VELMORA_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine/prefix")
set(VELMORA_WINE_TMPDIR "${CMAKE_BINARY_DIR}/wine/tmp")
set(VELMORA_WINE_RUNNER "${CMAKE_BINARY_DIR}/wine/velmora-wine")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmora-wine.sh.in ${VELMORA_WINE_RUNNER}
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(MAKE_DIRECTORY ${VELMORA_WINE_TMPDIR})

set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE_RUNNER})
# The fixture every Wine test requires.
set(VELMORA_WINE_FIXTURE velmora_wine)

# Registers the setup and cleanup tests once, in the calling directory (testing must be
# enabled there).
function(velmora_wine_fixture_tests)
  get_property(done GLOBAL PROPERTY VELMORA_WINE_FIXTURE_TESTS)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY VELMORA_WINE_FIXTURE_TESTS ON)
  add_test(NAME wine.start COMMAND ${VELMORA_WINE_RUNNER} --start)
  add_test(NAME wine.stop COMMAND ${VELMORA_WINE_RUNNER} --stop)
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP ${VELMORA_WINE_FIXTURE} TIMEOUT 300)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP ${VELMORA_WINE_FIXTURE} TIMEOUT 120)
endfunction()
