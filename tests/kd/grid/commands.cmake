quarnel_test(test_grid_commands
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/print_test.cpp
  LIBS kdgridcore)

quarnel_test(test_grid_menus
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/menus_test.cpp
  LIBS kdgrid)

quarnel_test(test_grid_printer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/printer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kdgrid Qt6::PrintSupport)
