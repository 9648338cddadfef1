# The program's start-up, shared by `quarnel` and the end-to-end driver.
target_sources(kddocs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KDProgram.cpp)
