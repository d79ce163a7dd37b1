# A hung test fails in minutes instead of holding CI for CTest's default 25. Whole suites under
# Wine on two cores take a few minutes, so this leaves them room.
set(CORVANEL_TEST_TIMEOUT 600 CACHE STRING "Seconds before CTest stops one test executable")

# Test code is compiled in batches (a unity build): a few files of one folder become one unit, so
# the headers and templates they share are compiled once per batch instead of once per file.
# Names local to a test file (anonymous namespaces, statics) must therefore differ from those of
# the other files in its folder; a clash shows as a redefinition naming both files. A file's
# batch follows from its place among all the .cpp files of its folder, so a build that compiles
# only some of them (the win build's core tests) batches them as the native build does or apart,
# and meets no clash the native build did not.
set(CORVANEL_TEST_BATCH_SIZE 8 CACHE STRING "Test source files of one folder compiled as one unit")

# corvanel_unity_batches(TARGET): puts TARGET's .cpp sources in batches of at most
# CORVANEL_TEST_BATCH_SIZE neighbouring files of one folder, evenly filled.
function(corvanel_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  foreach(source IN LISTS sources)
    get_filename_component(folder "${source}" DIRECTORY)
    file(GLOB neighbours "${folder}/*.cpp")
    list(SORT neighbours)
    list(FIND neighbours "${source}" index)
    if(index LESS 0)
      continue()  # not a file of the source tree: compiled on its own
    endif()
    list(LENGTH neighbours count)
    math(EXPR batches "(${count} + ${CORVANEL_TEST_BATCH_SIZE} - 1) / ${CORVANEL_TEST_BATCH_SIZE}")
    math(EXPR batch "${index} * ${batches} / ${count}")
    file(RELATIVE_PATH key "${CMAKE_SOURCE_DIR}" "${folder}")
    string(MAKE_C_IDENTIFIER "${key}_${batch}" key)
    set_property(SOURCE "${source}" PROPERTY UNITY_GROUP "${key}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# corvanel_add_tests(NAME SOURCES... LIBS ...): one GoogleTest executable registered as one CTest
# test. Under Wine each process start costs seconds, so tests are never split per case.
# Results land as XML in <build>/test-results for .ci/run's summary.
function(corvanel_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  # A precompiled header pays for itself only over several files. It cannot be shared between
  # test executables: GCC refuses one built with a definition the user lacks.
  list(LENGTH ARG_SOURCES source_count)
  if(source_count GREATER 4)
    target_precompile_headers(${name} PRIVATE ${CORVANEL_PCH_HEADERS} <gtest/gtest.h>
                              <nlohmann/json.hpp>)
  endif()
  # Test code is compiled for speed of compiling: the work it tests runs in the optimised
  # libraries, and a failing test says its file and line without debug information.
  target_compile_options(${name} PRIVATE -Og -g0)
  corvanel_unity_batches(${name})
  if(WIN32)
    # Wine sees the Linux root as drive Z:.
    set(src_dir "Z:${CMAKE_SOURCE_DIR}")
  else()
    set(src_dir "${CMAKE_SOURCE_DIR}")
  endif()
  target_compile_definitions(${name} PRIVATE CORVANEL_SOURCE_DIR="${src_dir}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "GTEST_OUTPUT=xml:test-results/${name}.xml;GTEST_COLOR=no"
    TIMEOUT ${CORVANEL_TEST_TIMEOUT})
endfunction()
