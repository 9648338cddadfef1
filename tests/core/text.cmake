# quarnel_test(test_core_text SOURCES ... LIBS core_text)
