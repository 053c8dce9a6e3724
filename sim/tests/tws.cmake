# Tests of tws-sim: its wire layouts, a raw-socket client against the gateway
# in-process, and the program itself.
vexmoor_add_gtest(tws_sim_test
  SOURCES tws_sim_codec_test.cpp tws_sim_session_test.cpp tws_sim_failure_test.cpp
          tws_sim_process_test.cpp tws_sim_market_test.cpp tws_sim_outcome_test.cpp tws_sim_executions_test.cpp
          tws_sim_protection_test.cpp
          tws_test_client.cpp
  LIBS vexmoor_tws_sim)
# The codec tests reach the simulator's internal layouts.
target_include_directories(tws_sim_test PRIVATE ${PROJECT_SOURCE_DIR}/sim/tws/src)
target_compile_definitions(tws_sim_test PRIVATE
  TWS_SIM_SOURCE_DIR="${PROJECT_SOURCE_DIR}/sim"
  TWS_SIM_BINARY="$<TARGET_FILE:tws-sim>")
add_dependencies(tws_sim_test tws-sim)
