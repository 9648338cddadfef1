quarnel_layer(core_os
  SOURCES
    IniConfig.cpp
    fileutils.cpp
    jsyslog.cpp
  DEPS core_text core_base)
