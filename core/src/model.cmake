add_library(vexmoor_model
  src/account_choice.cpp
  src/broker.cpp
  src/event_channel.cpp
  src/fills.cpp
  src/orders.cpp
  src/json/decode.cpp
  src/json/elements.cpp
  src/json/kept.cpp
  src/json/records.cpp
  src/json/records_from_json.cpp
  src/json/records_write.cpp
  src/json/reports_write.cpp
  src/json/write.cpp
  src/state.cpp
  src/state_traces.cpp
  src/types.cpp
)
target_include_directories(vexmoor_model
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
# simdjson is public: the internal decoding toolkit (src/json/decode.hpp) is
# used by the adapters, whose targets include src/ themselves.
target_link_libraries(vexmoor_model PUBLIC vexmoor_base nlohmann_json::nlohmann_json
                                           simdjson::simdjson
                                    PRIVATE Threads::Threads)
