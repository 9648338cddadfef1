# HTML panes, the HTML message box and HTML printing.
target_sources(platform_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HtmlPane.cpp)
target_link_libraries(platform_gui PUBLIC Qt6::PrintSupport)
