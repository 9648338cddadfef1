# Error texts and the error report.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ErrorTexts.cpp)
