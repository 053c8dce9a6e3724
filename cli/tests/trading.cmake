# The trading commands and lookups: their texts as pure functions, and the
# built vexmoor-cli trading against both simulators.
vexmoor_add_gtest(cli_trading_format_test SOURCES cli_trading_format_test.cpp LIBS vexmoor_cli)
