quarnel_bench(bench_menus SOURCES menus_customize.cpp LIBS kd)
