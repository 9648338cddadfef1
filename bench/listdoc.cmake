# Saving a large list from its document, with and without the export beside it.
quarnel_bench(bench_listdoc SOURCES listdoc_save.cpp LIBS kddocs)
