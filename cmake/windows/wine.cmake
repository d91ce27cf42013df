# The Windows test binary runs under Wine through scripts/wine-run, in a Wine prefix of the build
# folder that the first test of each run makes afresh and the last one stops.
find_program(CW_WINE wine REQUIRED)
set(CW_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
set(CW_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run ${CW_WINE_PREFIX})
set_target_properties(clipwright_tests PROPERTIES CROSSCOMPILING_EMULATOR "${CW_WINE_RUN}")

add_test(NAME wine_prefix_fresh COMMAND ${CW_WINE_RUN} --fresh)
set_tests_properties(wine_prefix_fresh PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine_prefix_stop COMMAND ${CW_WINE_RUN} --stop)
set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

gtest_discover_tests(clipwright_tests DISCOVERY_TIMEOUT 300
  PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
