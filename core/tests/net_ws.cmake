# WebSocket client against a scriptable loopback server (plain and TLS).
add_library(vexmoor_ws_test_server STATIC ws_test_server.cpp)
target_link_libraries(vexmoor_ws_test_server PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_compile_definitions(vexmoor_ws_test_server
  PRIVATE VEXMOOR_WS_TLS_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/ws_tls")

vexmoor_add_gtest(net_ws_test SOURCES net_ws_test.cpp
                  LIBS vexmoor_net_ws vexmoor_ws_test_server OpenSSL::Crypto LABELS threads)
target_include_directories(net_ws_test PRIVATE ${PROJECT_SOURCE_DIR}/core)
