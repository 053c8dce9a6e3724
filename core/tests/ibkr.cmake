# IBKR adapter: mapping tables, the handle's own rules, and connect, streams
# and order entry against tws-sim.
add_library(vexmoor_ibkr_test_support STATIC ibkr_test_support.cpp)
target_include_directories(vexmoor_ibkr_test_support PUBLIC ${PROJECT_SOURCE_DIR}/core/src)
target_link_libraries(vexmoor_ibkr_test_support
  PUBLIC vexmoor_ibkr vexmoor_testsupport nlohmann_json::nlohmann_json GTest::gtest)

vexmoor_add_gtest(ibkr_types_test
  SOURCES ibkr_types_test.cpp
  LIBS vexmoor_ibkr_test_support)

vexmoor_add_gtest(ibkr_handle_test
  SOURCES ibkr_handle_test.cpp
  LIBS vexmoor_ibkr_test_support)
