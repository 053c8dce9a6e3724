# Arbitrary bytes through the TWS frame cutter and message decoders.
# Run: build-fuzz/fuzz/tws_fuzz fuzz/corpus/tws_fuzz
vexmoor_add_fuzzer(tws_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tws_fuzz.cpp LIBS vexmoor_tws_internal)
# The same bytes through the client's router to every kind of subscriber.
# Run: build-fuzz/fuzz/tws_router_fuzz fuzz/corpus/tws_router_fuzz
vexmoor_add_fuzzer(tws_router_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tws_router_fuzz.cpp LIBS vexmoor_tws_internal)
