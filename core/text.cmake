quarnel_layer(core_text
  SOURCES
    Boolset.cpp
    Regex.cpp
    ids.cpp
    utctime.cpp
    utils.cpp
  DEPS core_base PkgConfig::PCRE2)
