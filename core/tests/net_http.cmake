vexmoor_add_gtest(net_http_cookie_store_test
  SOURCES net_http_cookie_store_test.cpp
  LIBS vexmoor_net_http)
vexmoor_add_gtest(net_http_client_test
  SOURCES net_http_client_test.cpp net_http_test_server.cpp net_http_test_tls.cpp
  LIBS vexmoor_net_http vexmoor_testsupport OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB Threads::Threads
  LABELS threads)
# The clients are internal to the core: their tests reach the core's internal headers.
foreach(test net_http_cookie_store_test net_http_client_test)
  target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR}/core)
endforeach()
