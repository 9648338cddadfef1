quarnel_layer(core_text
  SOURCES
  DEPS core_base PkgConfig::PCRE2)
