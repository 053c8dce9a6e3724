vexmoor_add_gtest(net_http_cookie_store_test
  SOURCES net_http_cookie_store_test.cpp
  LIBS vexmoor_net_http)
vexmoor_add_gtest(net_http_client_test
  SOURCES net_http_client_test.cpp net_http_test_server.cpp net_http_test_tls.cpp
  LIBS vexmoor_net_http OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB Threads::Threads)
