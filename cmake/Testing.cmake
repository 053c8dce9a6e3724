# vexmoor_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                   [RESOURCE_LOCK <name>] [KEYRING])
# One GoogleTest program, its cases registered with ctest one by one.
# KEYRING: each case runs in a Secret Service of its own (scripts/with-keyring.sh),
# so cases that store and remove the same entries can run side by side.
function(vexmoor_add_gtest name)
  cmake_parse_arguments(ARG "KEYRING" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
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
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
