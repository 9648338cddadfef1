# quarnel_layer(NAME SOURCES ... DEPS ...): one layer of a library, a static
# library when it has sources, an interface library until then.
function(quarnel_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# The test programs' source folders, defined once for all of them.
function(quarnel_test_paths_library)
  if(TARGET quarnel_test_paths)
    return()
  endif()
  set(out ${CMAKE_BINARY_DIR}/quarnel_test_paths.cpp)
  file(WRITE ${out}.in
    "namespace quarnel_test_paths {\n"
    "extern const char* const kTestDataDir = \"${CMAKE_SOURCE_DIR}/tests/data\";\n"
    "extern const char* const kSourceDataDir = \"${CMAKE_SOURCE_DIR}/data\";\n"
    "}\n")
  configure_file(${out}.in ${out} COPYONLY)
  add_library(quarnel_test_paths STATIC ${out})
endfunction()

# quarnel_test_pch(TARGET [OWN_PATHS]): the test program compiles with a
# precompiled header of the Qt, QtTest and GoogleTest headers every Qt test
# unit parses. GCC takes a precompiled header only under the flags it was
# made with (QtTest's own definitions name the test's folder), so a small
# object library per test folder makes it with the test programs' flags.
# The header ends with tests/test_paths.h, which must come after it; a
# program that defines the folders itself (OWN_PATHS) gets one without.
function(quarnel_test_pch target)
  if(NOT QUARNEL_TEST_PCH)
    return()
  endif()
  cmake_parse_arguments(P "OWN_PATHS" "" "" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(headers <QApplication> <QCheckBox> <QComboBox> <QDir> <QImage> <QLabel>
    <QLineEdit> <QPainter> <QPlainTextEdit> <QPushButton> <QTest> <QTimer>
    <gmock/gmock.h> <gtest/gtest.h>
    <algorithm> <filesystem> <fstream> <functional> <map> <memory> <set> <string>
    <vector>)
  if(P_OWN_PATHS)
    string(MAKE_C_IDENTIFIER "quarnel_test_pch_${rel}_own_paths" pch)
  else()
    string(MAKE_C_IDENTIFIER "quarnel_test_pch_${rel}" pch)
    list(APPEND headers ${CMAKE_SOURCE_DIR}/tests/test_paths.h)
  endif()
  if(NOT TARGET ${pch})
    add_library(${pch} OBJECT ${CMAKE_SOURCE_DIR}/tests/support/test_pch.cpp)
    target_link_libraries(${pch} PRIVATE Qt6::Widgets Qt6::PrintSupport Qt6::Network
      Qt6::Test GTest::gmock GTest::gtest Threads::Threads)
    target_precompile_headers(${pch} PRIVATE ${headers})
    quarnel_pch_cache(${pch})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
  quarnel_pch_cache(${target})
endfunction()

# Under ccache a precompiled header is cached only with these settings;
# without a launcher they change nothing.
function(quarnel_pch_cache target)
  target_compile_options(${target} PRIVATE -fpch-preprocess)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

# quarnel_test(NAME SOURCES ... LIBS ... [ENV NAME=value]): one GoogleTest
# program under CTest.
function(quarnel_test name)
  quarnel_test_paths_library()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quarnel_test_paths
    GTest::gmock GTest::gtest_main Threads::Threads)
  # The folders come from one generated file rather than -D flags, so the
  # compiler cache can share a test's objects between checkouts.
  # The Qt test programs find that file at the end of their precompiled header.
  if(QUARNEL_TEST_PCH AND "Qt6::Test" IN_LIST T_LIBS)
    quarnel_test_pch(${name})
  else()
    target_compile_options(${name} PRIVATE
      -include ${CMAKE_SOURCE_DIR}/tests/test_paths.h)
  endif()
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_ENV)
    # One NAME=value: a list would be split among the discovered tests'
    # properties.
    string(REGEX REPLACE "^([^=]*)=" "\\1=set:" mod "${T_ENV}")
    list(APPEND props ENVIRONMENT_MODIFICATION "${mod}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# quarnel_screenshot_test(NAME TEST SOURCES ... LIBS ...): a program that
# shows the desktop's windows on a real X server, run by CTest as TEST under
# xvfb-run with the xcb platform; its pictures go to build/screenshots/.
# Without xvfb-run the program is built and not run.
function(quarnel_screenshot_test name)
  cmake_parse_arguments(S "" "TEST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${S_SOURCES} ${CMAKE_SOURCE_DIR}/tests/kd/qt_test_main.cpp)
  target_link_libraries(${name} PRIVATE ${S_LIBS} Qt6::Test GTest::gtest
    Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
  quarnel_test_pch(${name} OWN_PATHS)
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_test(NAME ${S_TEST}
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
              env QT_QPA_PLATFORM=xcb
              QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
              $<TARGET_FILE:${name}>)
  endif()
endfunction()

# quarnel_fuzz(NAME SOURCES ... LIBS ...): one libFuzzer target.
function(quarnel_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QUARNEL_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
endfunction()
