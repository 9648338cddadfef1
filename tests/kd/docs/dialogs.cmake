# The column, sort and go-to-line dialogs, the about box, the log viewer,
# the options sheet and the get-list dialog.
quarnel_test(test_kd_docs_dialogs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_about_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_columns_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_log_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_options_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_sort_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)

# The same dialogs as a user sees them, under a real X server.
add_executable(test_kd_docs_dialog_screens
  ${CMAKE_CURRENT_LIST_DIR}/dialog_screens_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp)
target_link_libraries(test_kd_docs_dialog_screens PRIVATE kddocs Qt6::Test GTest::gtest
  Threads::Threads)
target_compile_definitions(test_kd_docs_dialog_screens PRIVATE
  QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
quarnel_test_pch(test_kd_docs_dialog_screens OWN_PATHS)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.Dialogs
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_docs_dialog_screens>)
endif()
