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

# connect and the handle against dxtrade-sim, which dxtrade_session_sim
# runs for these tests and for order_contract_test. The connect's and the
# handle's tests run the stream's reader thread under ThreadSanitizer too.
add_library(vexmoor_dxtrade_session_sim STATIC dxtrade_session_sim.cpp)
target_include_directories(vexmoor_dxtrade_session_sim PUBLIC ${PROJECT_SOURCE_DIR}/core ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vexmoor_dxtrade_session_sim PUBLIC vexmoor_dxtrade vexmoor_testsupport nlohmann_json::nlohmann_json)
foreach(test dxtrade_session_connect_test dxtrade_session_platforms_test dxtrade_session_sim_handle_test
             dxtrade_reports_test dxtrade_order_timeout_test)
  set(labels)
  if(test MATCHES "connect|sim_handle")
    set(labels LABELS threads)
  endif()
  vexmoor_add_gtest(${test} SOURCES ${test}.cpp LIBS vexmoor_dxtrade vexmoor_trading vexmoor_dxtrade_session_sim
                    ${labels})
  add_dependencies(${test} dxtrade-sim)
endforeach()
# The adapter's parts are internal to the core: its tests reach the core's internal headers.
foreach(test dxtrade_session_unit_test dxtrade_session_handle_test dxtrade_session_debug_test
             dxtrade_session_connect_test)
  target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR}/core)
endforeach()
