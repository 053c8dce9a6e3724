# IBKR adapter: mapping tables, the handle's own rules, and connect, streams
# and order entry against tws-sim.
add_library(vexmoor_ibkr_test_support STATIC ibkr_test_support.cpp)
target_include_directories(vexmoor_ibkr_test_support
  PUBLIC ${PROJECT_SOURCE_DIR}/core ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vexmoor_ibkr_test_support
  PUBLIC vexmoor_ibkr vexmoor_testsupport nlohmann_json::nlohmann_json GTest::gtest)

vexmoor_add_gtest(ibkr_types_test
  SOURCES ibkr_types_test.cpp
  LIBS vexmoor_ibkr_test_support)

vexmoor_add_gtest(ibkr_handle_test
  SOURCES ibkr_handle_test.cpp
  LIBS vexmoor_ibkr_test_support
  LABELS threads)

# Tests against the simulator run tws-sim as a program.
foreach(test_name ibkr_snapshots_test ibkr_orders_test ibkr_stream_test ibkr_quotes_test ibkr_connect_test
                  ibkr_fills_test)
  vexmoor_add_gtest(${test_name}
    SOURCES ${test_name}.cpp
    LIBS vexmoor_ibkr_test_support
    LABELS threads)
  add_dependencies(${test_name} tws-sim)
endforeach()
