# Decoding a recorded TWS stream against merely cutting it into fields.
vexmoor_add_bench(tws_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tws_bench.cpp LIBS vexmoor_tws_internal)
