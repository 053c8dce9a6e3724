# The JSON forms of the records for output, and sending orders safely: request
# checks, the trading account, close planning, the order tracker.
vexmoor_add_gtest(records_json_test SOURCES records_json_test.cpp LIBS vexmoor_model)
target_include_directories(records_json_test PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
# The tracker's tests feed it what the adapters produce, through the
# adapters' own functions.
vexmoor_add_gtest(trading_test SOURCES trading_test.cpp order_tracker_test.cpp
                  LIBS vexmoor_trading vexmoor_dxtrade vexmoor_ibkr fmt::fmt)
target_include_directories(trading_test PRIVATE ${PROJECT_SOURCE_DIR}/core/src ${PROJECT_SOURCE_DIR}/tws/include)
