# Opening a large list into its window against the engine's open, interleaved.
quarnel_bench(bench_window SOURCES window_open.cpp LIBS kddocs)
target_compile_definitions(bench_window PRIVATE
  QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
