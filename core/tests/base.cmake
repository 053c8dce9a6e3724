vexmoor_add_gtest(error_test SOURCES error_test.cpp LIBS vexmoor_base)
target_include_directories(error_test PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
