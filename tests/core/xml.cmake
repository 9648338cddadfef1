# quarnel_test(test_core_xml SOURCES ... LIBS core_xml)
