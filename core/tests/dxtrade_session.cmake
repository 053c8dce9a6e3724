vexmoor_add_gtest(dxtrade_session_unit_test
  SOURCES dxtrade_session_unit_test.cpp
  LIBS vexmoor_dxtrade)

# The handle's requests against a local HTTP server.
add_library(vexmoor_session_test_server STATIC net_http_test_server.cpp)
target_link_libraries(vexmoor_session_test_server PUBLIC OpenSSL::SSL Threads::Threads)
vexmoor_add_gtest(dxtrade_session_handle_test
  SOURCES dxtrade_session_handle_test.cpp
  LIBS vexmoor_dxtrade vexmoor_session_test_server)
vexmoor_add_gtest(dxtrade_session_debug_test
  SOURCES dxtrade_session_debug_test.cpp
  LIBS vexmoor_dxtrade vexmoor_session_test_server)

# connect and the handle against dxtrade-sim.
vexmoor_add_gtest(dxtrade_session_connect_test
  SOURCES dxtrade_session_connect_test.cpp dxtrade_session_platforms_test.cpp dxtrade_session_sim_handle_test.cpp
    dxtrade_session_sim.cpp dxtrade_reports_test.cpp dxtrade_order_timeout_test.cpp
  LIBS vexmoor_dxtrade vexmoor_trading vexmoor_testsupport
  LABELS threads)
add_dependencies(dxtrade_session_connect_test dxtrade-sim)
# The adapter's parts are internal to the core: its tests reach core/src.
foreach(test dxtrade_session_unit_test dxtrade_session_handle_test dxtrade_session_debug_test
             dxtrade_session_connect_test)
  target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
endforeach()
