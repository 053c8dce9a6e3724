# Keeping a broker session alive for live front ends: reconnecting with
# back-off around any adapter's connect.
add_library(vexmoor_supervisor src/supervisor.cpp src/supervisor_items.cpp)
target_include_directories(vexmoor_supervisor
  PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vexmoor_supervisor PUBLIC vexmoor_model PRIVATE fmt::fmt Threads::Threads)
