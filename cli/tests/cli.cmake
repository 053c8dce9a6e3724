vexmoor_add_gtest(cli_args_test SOURCES cli_args_test.cpp LIBS vexmoor_cli)
vexmoor_add_gtest(cli_reports_test SOURCES cli_reports_test.cpp LIBS vexmoor_cli)
# fills and pnl: their texts, CSV and the day of --since.
vexmoor_add_gtest(cli_today_test SOURCES cli_today_test.cpp LIBS vexmoor_cli vexmoor_testsupport)
vexmoor_add_gtest(cli_e2e_test SOURCES cli_e2e_test.cpp LIBS vexmoor_testsupport)
add_dependencies(cli_e2e_test vexmoor-cli)
target_compile_definitions(cli_e2e_test PRIVATE VEXMOOR_VERSION="${PROJECT_VERSION}")
