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
  # Ended by a signal with a start-up box open (offscreen).
  quarnel_test(test_kd_program_quit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_quit_test.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
    LIBS kd Qt6::Test)
  target_compile_definitions(test_kd_program_quit PRIVATE
    QUARNEL_PROGRAM="$<TARGET_FILE:quarnel>")
  add_dependencies(test_kd_program_quit quarnel)
  if(XVFB_RUN)
    add_test(NAME Program.Desktop
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
              env QT_QPA_PLATFORM=xcb
              QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
              $<TARGET_FILE:test_kd_program>)
  endif()
endif()

# Passwords stored while the keyring is slow or refuses (a stub Secret
# Service on a bus of the test's own).
quarnel_test(test_kd_keyring
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyring_test.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
  LIBS kd Qt6::Test)
find_program(DBUS_RUN_SESSION dbus-run-session)
set(secret_stub_ok 1)
if(EXISTS /usr/bin/python3)
  # The stub needs python3-dbus and python3-gi.
  execute_process(COMMAND /usr/bin/python3 -c "import dbus, dbus.mainloop.glib; from gi.repository import GLib"
                  RESULT_VARIABLE secret_stub_ok OUTPUT_QUIET ERROR_QUIET)
endif()
if(DBUS_RUN_SESSION AND secret_stub_ok EQUAL 0)
  foreach(mode slow refuse)
    if(mode STREQUAL "slow")
      set(stub_opts --delay 3)
    else()
      set(stub_opts --delay 1 --refuse)
    endif()
    add_test(NAME Keyring.${mode}
      COMMAND ${DBUS_RUN_SESSION} -- sh ${CMAKE_SOURCE_DIR}/tests/support/with_secret_stub.sh
              ${stub_opts} -- env QT_QPA_PLATFORM=offscreen QUARNEL_SECRET_STUB=${mode}
              $<TARGET_FILE:test_kd_keyring>)
    set_tests_properties(Keyring.${mode} PROPERTIES TIMEOUT 60)
  endforeach()
endif()
