add_library(vexmoor_base
  src/error.cpp
  src/text.cpp
)
target_include_directories(vexmoor_base
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vexmoor_base PUBLIC fmt::fmt)
