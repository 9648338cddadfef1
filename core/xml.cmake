quarnel_layer(core_xml
  SOURCES
  DEPS core_os core_text core_base EXPAT::EXPAT)
