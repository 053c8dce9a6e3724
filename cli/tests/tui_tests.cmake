# The trading screen: its pure parts, and the real program in tmux.
vexmoor_add_gtest(tui_keys_test SOURCES tui_keys_test.cpp LIBS vexmoor_cli PkgConfig::NCURSESW)
vexmoor_add_gtest(tui_hotkey_order_test SOURCES tui_hotkey_order_test.cpp LIBS vexmoor_cli fmt::fmt)
