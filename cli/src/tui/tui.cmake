# The full-screen pieces shared by the live screens: standard error kept off
# the screen while it is up.
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
target_sources(vexmoor_cli PRIVATE
  src/tui/stderr_capture.cpp
)
target_link_libraries(vexmoor_cli PRIVATE PkgConfig::NCURSESW Threads::Threads)
