# A large list on the user-interface thread: its getlist answer, its checkpoint.
quarnel_bench(bench_request SOURCES request_answer.cpp LIBS ccore EXPAT::EXPAT)
