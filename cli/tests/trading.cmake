# The trading commands and lookups: their texts as pure functions, and the
# built vexmoor-cli trading against both simulators.
vexmoor_add_gtest(cli_trading_format_test SOURCES cli_trading_format_test.cpp cli_confirm_test.cpp
                  LIBS vexmoor_cli)
# The DXtrade runs move the configured login into the keyring.
vexmoor_add_gtest(dxtrade_trading_e2e_test SOURCES dxtrade_trading_e2e_test.cpp
                  LIBS vexmoor_ibkr_test_support vexmoor_testsupport nlohmann_json::nlohmann_json fmt::fmt KEYRING)
add_dependencies(dxtrade_trading_e2e_test vexmoor-cli dxtrade-sim)
vexmoor_add_gtest(dxtrade_protection_e2e_test SOURCES dxtrade_protection_e2e_test.cpp
                  LIBS vexmoor_ibkr_test_support vexmoor_testsupport nlohmann_json::nlohmann_json fmt::fmt KEYRING)
add_dependencies(dxtrade_protection_e2e_test vexmoor-cli dxtrade-sim)
# vexmoor-cli with broker_type "ibkr" trading against tws-sim.
vexmoor_add_gtest(ibkr_trading_e2e_test SOURCES ibkr_trading_e2e_test.cpp
                  LIBS vexmoor_ibkr_test_support nlohmann_json::nlohmann_json fmt::fmt)
add_dependencies(ibkr_trading_e2e_test vexmoor-cli tws-sim)
# Stops, trailing stops, brackets, modify and flatten against tws-sim.
vexmoor_add_gtest(ibkr_protection_e2e_test SOURCES ibkr_protection_e2e_test.cpp
                  LIBS vexmoor_ibkr_test_support nlohmann_json::nlohmann_json fmt::fmt)
add_dependencies(ibkr_protection_e2e_test vexmoor-cli tws-sim)
# The confirmation prompt on a real terminal (tmux) against tws-sim.
vexmoor_add_gtest(trading_prompt_e2e_test SOURCES trading_prompt_e2e_test.cpp
                  LIBS vexmoor_ibkr_test_support fmt::fmt)
add_dependencies(trading_prompt_e2e_test vexmoor-cli tws-sim)
# Orders, cancels and closes through a proxy that cuts connections or
# answers errors, against both simulators.
vexmoor_add_gtest(order_faults_e2e_test SOURCES order_faults_e2e_test.cpp
                  LIBS vexmoor_ibkr_test_support vexmoor_testsupport nlohmann_json::nlohmann_json fmt::fmt KEYRING)
add_dependencies(order_faults_e2e_test vexmoor-cli dxtrade-sim tws-sim)
# fills and pnl of the built vexmoor-cli against both simulators (DXtrade
# runs move the configured login into the keyring).
vexmoor_add_gtest(today_e2e_test SOURCES today_e2e_test.cpp
                  LIBS vexmoor_ibkr_test_support vexmoor_testsupport nlohmann_json::nlohmann_json fmt::fmt KEYRING)
add_dependencies(today_e2e_test vexmoor-cli dxtrade-sim tws-sim)
# The risk rules and the guard against both simulators (DXtrade runs move
# the configured login into the keyring).
vexmoor_add_gtest(risk_e2e_test SOURCES risk_e2e_test.cpp live_process.cpp
                  LIBS vexmoor_ibkr_test_support vexmoor_testsupport nlohmann_json::nlohmann_json fmt::fmt KEYRING)
add_dependencies(risk_e2e_test vexmoor-cli dxtrade-sim tws-sim)
