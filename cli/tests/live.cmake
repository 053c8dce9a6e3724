# watch and quote: their texts, and the built program against both simulators.
vexmoor_add_gtest(live_format_test SOURCES live_format_test.cpp LIBS vexmoor_cli)
vexmoor_add_gtest(status_text_test SOURCES status_text_test.cpp LIBS vexmoor_cli)
vexmoor_add_gtest(live_e2e_test SOURCES live_e2e_test.cpp live_process.cpp
                  LIBS vexmoor_testsupport nlohmann_json::nlohmann_json fmt::fmt KEYRING)
add_dependencies(live_e2e_test vexmoor-cli dxtrade-sim tws-sim)
vexmoor_add_gtest(watch_terminal_test SOURCES watch_terminal_test.cpp LIBS vexmoor_testsupport fmt::fmt)
add_dependencies(watch_terminal_test vexmoor-cli tws-sim)
vexmoor_add_gtest(watch_screen_test SOURCES watch_screen_test.cpp LIBS vexmoor_cli)
