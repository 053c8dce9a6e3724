# The DXtrade push-stream pipeline against simdjson's parse of the same text.
vexmoor_add_bench(stream_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_bench.cpp
                  LIBS vexmoor_dxtrade vexmoor_bench_samples)
