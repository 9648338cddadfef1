quarnel_test(test_core_xml
  SOURCES
    xml_tree_test.cpp
    xml_reader_test.cpp
  LIBS core_xml)
