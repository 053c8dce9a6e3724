# `vexmoor-cli tui`, the trading screen: key names and the key table, hotkey
# orders, the model and its update (pure), canvases built by pure functions,
# the theme, the worker that talks to the broker, and the ncurses painter.
if(NOT TARGET PkgConfig::NCURSESW)
  pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
endif()
target_sources(vexmoor_cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/action_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkey_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys_terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quote_age.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stop_hotkeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_bottom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_browse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_fills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_closes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_risk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tui_update_orders.cpp
)
target_link_libraries(vexmoor_cli PRIVATE PkgConfig::NCURSESW Threads::Threads)
