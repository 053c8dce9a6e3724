# vexmoor_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                   [RESOURCE_LOCK <name>] [KEYRING] [NO_PCH])
# One GoogleTest program, its cases registered with ctest one by one.
# LABELS threads: its cases start threads of ours (or run a program of ours
# that does); scripts/test.sh --tsan builds these programs alone (the target
# vexmoor_threaded_tests) and runs them under ThreadSanitizer.
# KEYRING: each case runs in a Secret Service of its own (scripts/with-keyring.sh),
# so cases that store and remove the same entries can run side by side.
# NO_PCH: a program whose flags differ from the shared precompiled header's
# (one that defines _XOPEN_SOURCE, as ncursesw's flags do) compiles without it.

# One precompiled header for the test programs: GoogleTest, nlohmann/json
# and the standard headers most tests include, compiled once instead of in
# every test file.
file(WRITE "${CMAKE_BINARY_DIR}/test_pch.cpp" "")
add_library(vexmoor_test_pch STATIC "${CMAKE_BINARY_DIR}/test_pch.cpp")
target_link_libraries(vexmoor_test_pch PRIVATE GTest::gtest GTest::gmock)
target_precompile_headers(vexmoor_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <chrono>
                          <functional> <map> <memory> <optional> <string> <string_view> <vector>)

add_custom_target(vexmoor_threaded_tests)

function(vexmoor_add_gtest name)
  cmake_parse_arguments(ARG "KEYRING;NO_PCH" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_NO_PCH)
    target_precompile_headers(${name} REUSE_FROM vexmoor_test_pch)
  endif()
  if(ARG_KEYRING)
    # gtest_discover_tests runs the program, and later each case, through it.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/with-keyring.sh")
  endif()
  # One variable per property: gtest_discover_tests splits a list value into
  # separate words, which would shift every later property (RESOURCE_LOCK).
  set(props ENVIRONMENT "VEXMOOR_BUILD_DIR=${CMAKE_BINARY_DIR}"
            ENVIRONMENT_MODIFICATION "VEXMOOR_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(vexmoor_threaded_tests ${name})
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
