# Running helper programs (xdg-open, xdg-mime) without a shell.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CommandRunner.cpp)
