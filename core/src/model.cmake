add_library(vexmoor_model
  src/broker.cpp
)
target_include_directories(vexmoor_model
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vexmoor_model PUBLIC vexmoor_base nlohmann_json::nlohmann_json
                                    PRIVATE simdjson::simdjson Threads::Threads)
