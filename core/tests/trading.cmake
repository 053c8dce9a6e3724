# The JSON forms of the records for output, and sending orders safely: request
# checks, the trading account, close planning, the order tracker.
vexmoor_add_gtest(records_json_test SOURCES records_json_test.cpp LIBS vexmoor_model)
target_include_directories(records_json_test PRIVATE ${PROJECT_SOURCE_DIR}/core)
# Request values, the trading account and close planning, against the
# shared fake broker.
vexmoor_add_gtest(trading_test SOURCES trading_test.cpp
                  LIBS vexmoor_trading vexmoor_dxtrade vexmoor_ibkr vexmoor_testsupport_broker fmt::fmt)
# Stops, protection and offsets against the quote.
vexmoor_add_gtest(order_checks_test SOURCES order_checks_test.cpp LIBS vexmoor_trading)
# The tracker's and the protection's tests feed them what the adapters
# produce, through the adapters' own functions.
vexmoor_add_gtest(order_tracker_test SOURCES order_tracker_test.cpp LIBS vexmoor_trading vexmoor_dxtrade vexmoor_ibkr)
vexmoor_add_gtest(protection_test SOURCES protection_test.cpp LIBS vexmoor_trading vexmoor_dxtrade vexmoor_ibkr)
foreach(test trading_test order_checks_test order_tracker_test protection_test)
  target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR}/core ${PROJECT_SOURCE_DIR}/tws/include)
endforeach()
# The adapters and the tracker together, against both simulators.
vexmoor_add_gtest(order_contract_test SOURCES order_contract_test.cpp
                  LIBS vexmoor_trading vexmoor_dxtrade vexmoor_dxtrade_session_sim vexmoor_ibkr_test_support vexmoor_testsupport
                  LABELS threads)
add_dependencies(order_contract_test dxtrade-sim tws-sim)
vexmoor_add_gtest(journal_test SOURCES journal_test.cpp LIBS vexmoor_trading vexmoor_testsupport fmt::fmt
                  LABELS threads)
# The risk rules: the checks, the trading day by its zone, and the state
# file shared by processes, the guard's decisions.
vexmoor_add_gtest(risk_test SOURCES risk_rules_test.cpp risk_day_test.cpp risk_state_test.cpp risk_guard_test.cpp
                  LIBS vexmoor_trading vexmoor_testsupport)
