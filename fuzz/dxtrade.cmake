# Arbitrary text through the DXtrade frame cutter, message decoders and state.
# Run: build-fuzz/fuzz/dxtrade_frames_fuzz -dict=fuzz/dxtrade.dict fuzz/corpus/dxtrade_frames_fuzz
vexmoor_add_fuzzer(dxtrade_frames_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dxtrade_frames_fuzz.cpp
                   LIBS vexmoor_dxtrade)
# Arbitrary text through the readers of the platform's HTTP answers (login,
# instrument lookup, suggestions, order answers).
# Run: build-fuzz/fuzz/dxtrade_answers_fuzz -dict=fuzz/dxtrade_answers.dict fuzz/corpus/dxtrade_answers_fuzz
vexmoor_add_fuzzer(dxtrade_answers_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dxtrade_answers_fuzz.cpp
                   LIBS vexmoor_dxtrade)
# Large messages decoded element by element against the parse of the whole.
# Run: build-fuzz/fuzz/dxtrade_large_message_fuzz -dict=fuzz/dxtrade.dict fuzz/corpus/dxtrade_large_message_fuzz
vexmoor_add_fuzzer(dxtrade_large_message_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dxtrade_large_message_fuzz.cpp
                   LIBS vexmoor_dxtrade)
foreach(target dxtrade_frames_fuzz dxtrade_answers_fuzz dxtrade_large_message_fuzz)
  foreach(program ${target} ${target}_replay)
    if(TARGET ${program})
      target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/core)
    endif()
  endforeach()
endforeach()
