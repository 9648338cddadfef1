quarnel_bench(bench_engine_scale SOURCES engine_scale.cpp LIBS ccore EXPAT::EXPAT)
