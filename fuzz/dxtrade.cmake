# Arbitrary text through the DXtrade frame cutter, message decoders and state.
# Run: build-fuzz/fuzz/dxtrade_frames_fuzz -dict=fuzz/dxtrade.dict fuzz/corpus/dxtrade
vexmoor_add_fuzzer(dxtrade_frames_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dxtrade_frames_fuzz.cpp
                   LIBS vexmoor_dxtrade)
target_include_directories(dxtrade_frames_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/core/src)

# Large messages decoded element by element against the parse of the whole.
# Run: build-fuzz/fuzz/dxtrade_large_message_fuzz -dict=fuzz/dxtrade.dict fuzz/corpus/large_message
vexmoor_add_fuzzer(dxtrade_large_message_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dxtrade_large_message_fuzz.cpp
                   LIBS vexmoor_dxtrade)
target_include_directories(dxtrade_large_message_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
