# Menus as plain data, and their mirror in Qt widgets.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MenuModel.cpp)
target_sources(platform_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MenuRealize.cpp)
