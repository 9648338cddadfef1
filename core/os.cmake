quarnel_layer(core_os
  SOURCES
  DEPS core_text core_base)
