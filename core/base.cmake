quarnel_layer(core_base
  SOURCES
  DEPS Threads::Threads)
