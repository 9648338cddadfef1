# The session's printer and Print Setup.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PrintSetup.cpp)
