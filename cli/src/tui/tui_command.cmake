# `vexmoor-cli tui`, the trading screen: key names and the key table, hotkey
# orders, the model and its lists.
if(NOT TARGET PkgConfig::NCURSESW)
  pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
endif()
target_sources(vexmoor_cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hotkey_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys_terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_lists.cpp
)
target_link_libraries(vexmoor_cli PRIVATE PkgConfig::NCURSESW Threads::Threads)
