# An hour of a live watch through the supervisor, the state and the screen's
# view: peak memory after a warm-up against the end (scripts/bench.sh).
add_executable(watch_soak ${CMAKE_CURRENT_LIST_DIR}/watch_soak.cpp)
target_link_libraries(watch_soak PRIVATE vexmoor_cli vexmoor_supervisor fmt::fmt)
add_dependencies(vexmoor_benchmarks watch_soak)
