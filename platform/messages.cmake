# Messages between threads and windows (Qt Core).
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ThreadMessages.cpp)
