# The trading screen: its pure parts, and the real program in tmux.
vexmoor_add_gtest(tui_keys_test SOURCES tui_keys_test.cpp LIBS vexmoor_cli PkgConfig::NCURSESW NO_PCH)
vexmoor_add_gtest(tui_hotkey_order_test SOURCES tui_hotkey_order_test.cpp LIBS vexmoor_cli fmt::fmt)
# The model the pure tests of the screen start from.
add_library(vexmoor_tui_test_model STATIC tui_test_model.cpp)
target_link_libraries(vexmoor_tui_test_model PUBLIC vexmoor_cli)
vexmoor_add_gtest(tui_update_test SOURCES tui_update_test.cpp LIBS vexmoor_cli vexmoor_tui_test_model)
vexmoor_add_gtest(tui_protection_test SOURCES tui_protection_test.cpp LIBS vexmoor_cli vexmoor_tui_test_model)
vexmoor_add_gtest(tui_frame_test SOURCES tui_frame_test.cpp LIBS vexmoor_cli vexmoor_tui_test_model)
vexmoor_add_gtest(tui_stderr_capture_test SOURCES stderr_capture_test.cpp LIBS vexmoor_cli vexmoor_testsupport
                  LABELS threads)
vexmoor_add_gtest(tui_fills_test SOURCES tui_fills_test.cpp LIBS vexmoor_cli vexmoor_tui_test_model)
# The built vexmoor-cli tui in tmux against both simulators; the DXtrade runs
# move the configured login into the keyring.
vexmoor_add_gtest(tui_e2e_test SOURCES tui_e2e_test.cpp
                  LIBS vexmoor_testsupport nlohmann_json::nlohmann_json fmt::fmt
                  KEYRING LABELS threads)
add_dependencies(tui_e2e_test vexmoor-cli dxtrade-sim tws-sim)
