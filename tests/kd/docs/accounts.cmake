# The account dialogs and the account wizard (the list server on 127.0.0.1).
if(TARGET server_harness)
  quarnel_test(test_kd_account_dialogs
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/account_dialogs_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/kd/qt_test_main.cpp
    LIBS kddocs server_harness http_fixture Qt6::Test)
endif()
if(TARGET server_harness)
  quarnel_test(test_kd_account_wizard
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/account_wizard_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/kd/qt_test_main.cpp
    LIBS kddocs server_harness http_fixture Qt6::Test)
endif()
# What the user sees, under xvfb-run with the xcb platform.
if(TARGET server_harness)
  add_executable(test_kd_account_screenshots
    ${CMAKE_CURRENT_LIST_DIR}/account_screenshots_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/kd/qt_test_main.cpp)
  target_link_libraries(test_kd_account_screenshots PRIVATE kddocs server_harness http_fixture
    Qt6::Test GTest::gtest Threads::Threads)
  target_compile_definitions(test_kd_account_screenshots PRIVATE
    QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
  quarnel_test_pch(test_kd_account_screenshots OWN_PATHS)
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_test(NAME Screenshots.Accounts
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
              env QT_QPA_PLATFORM=xcb
              QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
              $<TARGET_FILE:test_kd_account_screenshots>)
  endif()
endif()
# Enter Password against a real Secret Service, where a keyring can run.
if(TARGET server_harness)
  quarnel_test(test_kd_account_secrets
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/account_secrets_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/kd/qt_test_main.cpp
    LIBS kddocs server_harness http_fixture Qt6::Test)
  find_program(DBUS_RUN_SESSION dbus-run-session)
  find_program(GNOME_KEYRING_DAEMON gnome-keyring-daemon)
  if(DBUS_RUN_SESSION AND GNOME_KEYRING_DAEMON)
    add_test(NAME AccountSecrets.SecretService
      COMMAND ${DBUS_RUN_SESSION} -- sh ${CMAKE_CURRENT_LIST_DIR}/with_keyring.sh
              env QT_QPA_PLATFORM=offscreen QUARNEL_SECRET_SERVICE_TEST=1
              $<TARGET_FILE:test_kd_account_secrets>)
  endif()
endif()
