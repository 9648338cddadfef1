# Opening a large list through the list template against loading it alone.
quarnel_bench(bench_opening SOURCES opening_open.cpp LIBS kddocs)
