# watch and quote: their texts, and the built program against both simulators.
vexmoor_add_gtest(live_format_test SOURCES live_format_test.cpp LIBS vexmoor_cli)
