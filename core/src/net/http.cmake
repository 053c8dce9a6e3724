# HTTP client on libcurl, with its cookie store and URL helpers.
add_library(vexmoor_net_http
  ${CMAKE_CURRENT_LIST_DIR}/cookie_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_gzip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_query.cpp
)
target_include_directories(vexmoor_net_http PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
target_link_libraries(vexmoor_net_http PUBLIC vexmoor_base PRIVATE vexmoor_curl_on_demand ZLIB::ZLIB fmt::fmt)
target_link_libraries(vexmoor_net INTERFACE vexmoor_net_http)
