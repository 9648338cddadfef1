# Desktop metrics (needs Qt Gui).
target_sources(platform_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/GuiMetrics.cpp)
