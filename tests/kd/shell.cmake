# The shell's small controls and widget helpers.
quarnel_test(test_kd_controls
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp
  LIBS kd Qt6::Test)
quarnel_test(test_kd_shell_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_rules_test.cpp
  LIBS kd Qt6::Test)
quarnel_test(test_kd_shell_links
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_links_test.cpp
  LIBS kd)
quarnel_test(test_kd_shell_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_startup_test.cpp
  LIBS kd)

# The shell on a real X server: pictures in build/screenshots/.
add_executable(test_kd_shell_screens
  ${CMAKE_CURRENT_LIST_DIR}/shell_screens_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
target_link_libraries(test_kd_shell_screens PRIVATE kd Qt6::Test GTest::gtest
  Threads::Threads)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.Shell
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_shell_screens>)
endif()

# The program, started as a user would.
if(TARGET quarnel)
  add_executable(test_kd_program
    ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
  target_link_libraries(test_kd_program PRIVATE kd Qt6::Test GTest::gtest
    Threads::Threads)
  target_compile_definitions(test_kd_program PRIVATE
    QUARNEL_PROGRAM="$<TARGET_FILE:quarnel>")
  add_dependencies(test_kd_program quarnel)
  if(XVFB_RUN)
    add_test(NAME Program.Desktop
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
              env QT_QPA_PLATFORM=xcb
              QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
              $<TARGET_FILE:test_kd_program>)
  endif()
endif()
