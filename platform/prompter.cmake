# The one way the program asks the user (boxes, file and folder dialogs).
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Prompter.cpp)
