# The user list, the address books and the picker, and mail.
quarnel_test(test_kd_addrbook
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/addrbook_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
  LIBS kd Qt6::Test)

# The picker on a real X server: a picture in build/screenshots/.
add_executable(test_kd_picker_screenshot
  ${CMAKE_CURRENT_LIST_DIR}/picker_screenshot_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
target_link_libraries(test_kd_picker_screenshot PRIVATE kd Qt6::Test GTest::gtest
  Threads::Threads)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.UserPicker
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_picker_screenshot>)
endif()

# The desktop's address book, against Evolution Data Server on a private
# session bus.
find_program(DBUS_RUN_SESSION dbus-run-session)
if(DBUS_RUN_SESSION AND EXISTS /usr/libexec/evolution-addressbook-factory)
  pkg_check_modules(LIBEBOOK_TEST REQUIRED IMPORTED_TARGET libebook-1.2)
  add_executable(test_kd_addrbook_desktop
    ${CMAKE_CURRENT_LIST_DIR}/addrbook_desktop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
  target_link_libraries(test_kd_addrbook_desktop PRIVATE kd Qt6::Test GTest::gtest
    PkgConfig::LIBEBOOK_TEST quarnel_test_paths Threads::Threads)
  target_compile_options(test_kd_addrbook_desktop PRIVATE
    -include ${CMAKE_SOURCE_DIR}/tests/test_paths.h)
  add_test(NAME AddressBook.Desktop
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/with_address_book.sh
            $<TARGET_FILE:test_kd_addrbook_desktop>)
  # GLib has no frame pointers: the leak checker unwinds slowly here, so
  # that a library's own leak is known by its caller.
  set_tests_properties(AddressBook.Desktop PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0"
    TIMEOUT 120)
endif()
