# Settings: the application's Config over the settings file.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/RegConfig.cpp)
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AppSettings.cpp)
