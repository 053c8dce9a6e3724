# End-to-end checks of dxtrade-sim: the real binary on 127.0.0.1, driven by
# curl and by a small Beast WebSocket client.
vexmoor_add_gtest(dxtrade_sim_test
  SOURCES
    dxtrade_sim_fixtures.cpp
    dxtrade_sim_process.cpp
    dxtrade_sim_ws_client.cpp
    dxtrade_sim_stream_util.cpp
    dxtrade_sim_http_test.cpp
    dxtrade_sim_stream_test.cpp
    dxtrade_sim_trading_test.cpp
    dxtrade_sim_protection_test.cpp
    dxtrade_sim_live_test.cpp
    dxtrade_sim_real_shapes_test.cpp
  LIBS vexmoor_testsupport Boost::headers OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json Threads::Threads)
target_compile_definitions(dxtrade_sim_test PRIVATE
  DXTRADE_SIM_BINARY="$<TARGET_FILE:dxtrade-sim>"
  DXTRADE_SIM_DEMO_SCENARIO="${CMAKE_SOURCE_DIR}/sim/scenarios/demo.json"
  DXTRADE_SIM_TUI_SCENARIO="${CMAKE_SOURCE_DIR}/sim/scenarios/tui.json")
add_dependencies(dxtrade_sim_test dxtrade-sim)
if(VEXMOOR_SANITIZE)
  # The test's Beast client, like the simulator's sockets (sim/dxtrade), is
  # compiled without AddressSanitizer, which triples its compile time.
  set_source_files_properties(dxtrade_sim_ws_client.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=address
                                                               SKIP_PRECOMPILE_HEADERS ON)
endif()
