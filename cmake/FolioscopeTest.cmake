# folioscope_add_test(NAME SOURCES file... [LIBS lib...] [ENV VAR=value...] [LABELS label...])
# One GoogleTest binary per call (gtest_main unless the test has its own main),
# registered test by test with ctest. GUI tests run on the
# offscreen platform; tests that need a real display or bus get them from scripts/test.
function(folioscope_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    FOLIOSCOPE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FOLIOSCOPE_BUNDLE_CONTENTS="${FOLIOSCOPE_CONTENTS}")
  add_dependencies(${name} folioscope_bundle_resources folioscope_prefs_template_file)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}" LABELS "${ARG_LABELS}")
endfunction()
include(GoogleTest)
