# WebSocket client on Boost.Beast and OpenSSL. Beast is compiled only in
# ws_client.cpp; Boost.URL's one compiled copy lives in ws_client_url.cpp.
add_library(vexmoor_net_ws
  ${CMAKE_CURRENT_LIST_DIR}/ws_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ws_client_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resolve.cpp
)
target_include_directories(vexmoor_net_ws PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
target_link_libraries(vexmoor_net_ws
  PUBLIC vexmoor_base
  PRIVATE Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_link_libraries(vexmoor_net INTERFACE vexmoor_net_ws)
