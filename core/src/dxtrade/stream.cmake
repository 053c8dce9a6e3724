# Push stream: frame cutting, message decoding, handshake and reader thread.
target_sources(vexmoor_dxtrade PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/large_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trade_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire_decode.cpp
)
target_link_libraries(vexmoor_dxtrade PUBLIC vexmoor_net_ws PRIVATE simdjson::simdjson Threads::Threads)
