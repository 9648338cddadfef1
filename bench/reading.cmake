# Reading unusual list documents: time per MiB and per user across sizes.
quarnel_bench(bench_reading SOURCES reading.cpp LIBS ccore)
