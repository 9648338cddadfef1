set(_d ${CMAKE_CURRENT_LIST_DIR})
quarnel_layer(core_base
  SOURCES
    ${_d}/ErrorContext.cpp
    ${_d}/Tape.cpp
    ${_d}/hooks.cpp
    ${_d}/tls.cpp
  DEPS Threads::Threads)
unset(_d)
