# libcurl's functions, with the library loaded on first use instead of at
# start-up (curl_on_demand.cpp). Link this instead of CURL::libcurl.
add_library(vexmoor_curl_on_demand STATIC ${CMAKE_CURRENT_LIST_DIR}/curl_on_demand.cpp)
target_include_directories(vexmoor_curl_on_demand SYSTEM PUBLIC "$<BUILD_INTERFACE:${CURL_INCLUDE_DIRS}>")
target_link_libraries(vexmoor_curl_on_demand PRIVATE ${CMAKE_DL_LIBS})
