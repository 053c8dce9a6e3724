vexmoor_add_gtest(dxtrade_session_unit_test
  SOURCES dxtrade_session_unit_test.cpp
  LIBS vexmoor_dxtrade)
target_include_directories(dxtrade_session_unit_test PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
