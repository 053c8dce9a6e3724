# DXtrade push stream: frame cutting, message decoding, handshake and reader.
foreach(test dxtrade_frames_test dxtrade_large_messages_test dxtrade_messages_test dxtrade_real_shapes_test)
  vexmoor_add_gtest(${test} SOURCES ${test}.cpp LIBS vexmoor_dxtrade)
  target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR}/core)
endforeach()

vexmoor_add_gtest(dxtrade_stream_test
  SOURCES dxtrade_stream_test.cpp
  LIBS vexmoor_dxtrade vexmoor_ws_test_server
  LABELS threads)
target_include_directories(dxtrade_stream_test PRIVATE ${PROJECT_SOURCE_DIR}/core)

# The public decoding entry points (captured bodies and frames) against the
# adapter's own decoding.
vexmoor_add_gtest(public_decoding_test SOURCES public_decoding_test.cpp LIBS vexmoor_dxtrade)
target_include_directories(public_decoding_test PRIVATE ${PROJECT_SOURCE_DIR}/core)
