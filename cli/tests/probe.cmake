vexmoor_add_gtest(history_window_test SOURCES history_window_test.cpp LIBS vexmoor_cli)
vexmoor_add_gtest(history_probe_test SOURCES history_probe_test.cpp LIBS vexmoor_cli vexmoor_testsupport_broker)
# The DXtrade runs move the configured login into the keyring.
vexmoor_add_gtest(probe_e2e_test SOURCES probe_e2e_test.cpp LIBS vexmoor_testsupport fmt::fmt
                  KEYRING)
add_dependencies(probe_e2e_test vexmoor-cli dxtrade-sim tws-sim)
