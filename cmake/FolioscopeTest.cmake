# folioscope_add_test(NAME SOURCES file... LABEL kind [SUITE_LABELS kind=FILTER...]
#                     [LIBS lib...])
# One GoogleTest binary per call, registered test by test with ctest. Its main is
# folioscope_test_main, or folioscope_qt_test_main where LIBS names it; both run each test
# under the guard of tests/support/process_guard.h. LABEL is the kind of every test of the
# binary (one of FOLIOSCOPE_TEST_KINDS), its ctest label; SUITE_LABELS gives the tests that a
# GoogleTest filter matches (Suite.*:Other.OneTest) another kind instead. GUI tests run on
# the offscreen platform; tests that need a real display or bus get them from scripts/test.
#
# The kinds: unit runs quickly without a display, a session bus or an install (ctest -L unit
# is the quick loop); desktop starts the whole application or needs a real X display; bus
# starts a session bus of its own; package installs the build; corpus runs tests/corpus;
# fuzz replays the fuzz corpora.
set(FOLIOSCOPE_TEST_KINDS unit desktop bus package corpus fuzz)

function(folioscope_test_kind kind where)
  if(NOT kind IN_LIST FOLIOSCOPE_TEST_KINDS)
    message(FATAL_ERROR "${where}: the kind '${kind}' is none of ${FOLIOSCOPE_TEST_KINDS}")
  endif()
endfunction()

function(folioscope_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS;SUITE_LABELS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "folioscope_add_test(${name}): unknown ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  folioscope_test_kind("${ARG_LABEL}" "folioscope_add_test(${name}): its LABEL")
  add_executable(${name} ${ARG_SOURCES})
  set(main folioscope_test_main)
  if(folioscope_qt_test_main IN_LIST ARG_LIBS)
    set(main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${main} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    FOLIOSCOPE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FOLIOSCOPE_BUNDLE_CONTENTS="${FOLIOSCOPE_CONTENTS}")
  add_dependencies(${name} folioscope_bundle_resources folioscope_prefs_template_file)
  set_property(GLOBAL APPEND PROPERTY FOLIOSCOPE_TEST_BINARIES "$<TARGET_FILE:${name}>")

  set(claimed)
  foreach(entry IN LISTS ARG_SUITE_LABELS)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} suite_kind)
    math(EXPR eq "${eq} + 1")
    string(SUBSTRING "${entry}" ${eq} -1 filter)
    folioscope_test_kind("${suite_kind}" "folioscope_add_test(${name}): SUITE_LABELS ${entry}")
    folioscope_discover_tests(${name} "${filter}" ${suite_kind})
    list(APPEND claimed "${filter}")
  endforeach()
  set(rest "*")
  if(claimed)
    list(JOIN claimed ":" rest)
    set(rest "-${rest}")
  endif()
  folioscope_discover_tests(${name} "${rest}" ${ARG_LABEL})
endfunction()

# The tests of binary name that filter matches, with the label given.
function(folioscope_discover_tests name filter label)
  gtest_discover_tests(${name}
    TEST_FILTER "${filter}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen LABELS ${label})
endfunction()
include(GoogleTest)
