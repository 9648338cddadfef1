# quarnel_test(test_core_base SOURCES ... LIBS core_base)
