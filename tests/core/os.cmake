# quarnel_test(test_core_os SOURCES ... LIBS core_os)
