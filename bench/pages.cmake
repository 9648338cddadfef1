# The Updates page's report beside the bare query of the same rows.
quarnel_bench(bench_pages SOURCES pages_updates.cpp LIBS kddocs)
target_compile_definitions(bench_pages PRIVATE QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
