target_sources(vexmoor_dxtrade PRIVATE ${CMAKE_CURRENT_LIST_DIR}/connect.cpp)
