# Stock content installation.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StockContent.cpp)
