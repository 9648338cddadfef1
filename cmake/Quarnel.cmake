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

# quarnel_test(NAME SOURCES ... LIBS ...): one GoogleTest program under CTest.
function(quarnel_test name)
  quarnel_test_paths_library()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quarnel_test_paths
    GTest::gmock GTest::gtest_main Threads::Threads)
  # The folders come from one generated file rather than -D flags, so the
  # compiler cache can share a test's objects between checkouts.
  target_compile_options(${name} PRIVATE
    -include ${CMAKE_SOURCE_DIR}/tests/test_paths.h)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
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
