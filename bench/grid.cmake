# bench_grid: every grid benchmark (bench/grid_*.cpp) in one run on one
# fixture, printing its ratios at the end.
file(GLOB grid_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/grid_*.cpp)
quarnel_bench(bench_grid SOURCES ${grid_bench_sources} LIBS kdgrid)
target_compile_definitions(bench_grid PRIVATE
  QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
