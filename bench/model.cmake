quarnel_bench(bench_model SOURCES model_list.cpp LIBS ccore EXPAT::EXPAT)
