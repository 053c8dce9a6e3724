# vexmoor_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                   [RESOURCE_LOCK <name>])
# One GoogleTest program, its cases registered with ctest one by one.
function(vexmoor_add_gtest name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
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
