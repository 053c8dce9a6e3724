vexmoor_add_gtest(json_decode_test SOURCES json_decode_test.cpp LIBS vexmoor_model)
target_include_directories(json_decode_test PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
vexmoor_add_gtest(records_test SOURCES records_test.cpp LIBS vexmoor_model)
target_include_directories(records_test PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
