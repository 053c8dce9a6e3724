# Arbitrary text through the configuration file's reader and its rewrite.
# Run: build-fuzz/fuzz/config_fuzz -dict=fuzz/config.dict fuzz/corpus/config_fuzz
vexmoor_add_fuzzer(config_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_fuzz.cpp LIBS vexmoor_base)
foreach(program config_fuzz config_fuzz_replay)
  if(TARGET ${program})
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/core)
  endif()
endforeach()
