quarnel_bench(bench_styles SOURCES styles_read.cpp LIBS kd)
target_compile_definitions(bench_styles PRIVATE
  QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
