# The string table, compiled from strings.txt by mkstrings; the build fails
# naming the line on a fault, or on an id of string_ids.h without a text.
add_executable(mkstrings ${CMAKE_CURRENT_LIST_DIR}/mkstrings.cpp)
set(kd_strings_cpp ${CMAKE_CURRENT_BINARY_DIR}/kd_strings_table.cpp)
add_custom_command(
  OUTPUT ${kd_strings_cpp}
  COMMAND mkstrings ${CMAKE_CURRENT_LIST_DIR}/strings.txt
          ${CMAKE_CURRENT_LIST_DIR}/string_ids.h ${kd_strings_cpp}
  DEPENDS mkstrings ${CMAKE_CURRENT_LIST_DIR}/strings.txt
          ${CMAKE_CURRENT_LIST_DIR}/string_ids.h
  COMMENT "Compiling the string table"
  VERBATIM)
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/strings.cpp ${kd_strings_cpp})
