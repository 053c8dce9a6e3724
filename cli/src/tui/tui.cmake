# The full-screen pieces of `watch`: standard error kept off the screen while
# it is up, the view and its update, the panes and their layout (pure), and
# the keys. The painter, canvas and theme are the trading screen's
# (tui_command.cmake).
if(NOT TARGET PkgConfig::NCURSESW)
  pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
endif()
target_sources(vexmoor_cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/stderr_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch_account_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch_list_panes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch_status_row.cpp
)
target_link_libraries(vexmoor_cli PRIVATE PkgConfig::NCURSESW Threads::Threads)
