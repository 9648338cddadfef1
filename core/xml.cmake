quarnel_layer(core_xml
  SOURCES
    ElementTree.cpp
    ElementHandler.cpp
    Transaction.cpp
  DEPS core_os core_text core_base EXPAT::EXPAT)
