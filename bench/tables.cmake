quarnel_bench(bench_tables SOURCES tables_sort.cpp LIBS ccore)
