quarnel_layer(core_base
  SOURCES
    ErrorContext.cpp
    Tape.cpp
    hooks.cpp
    tls.cpp
  DEPS Threads::Threads)
