# The string table, compiled from strings*.txt by mkstrings; the build fails
# naming the line on a fault, or on an id of a string_ids*.h without a text.
# A piece keeps its strings in its own strings-PIECE.txt and string_ids_PIECE.h.
file(GLOB kd_string_parts CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/strings*.txt ${CMAKE_CURRENT_LIST_DIR}/string_ids*.h)
add_executable(mkstrings ${CMAKE_CURRENT_LIST_DIR}/mkstrings.cpp)
set(kd_strings_cpp ${CMAKE_CURRENT_BINARY_DIR}/kd_strings_table.cpp)
add_custom_command(
  OUTPUT ${kd_strings_cpp}
  COMMAND mkstrings ${kd_strings_cpp} ${kd_string_parts}
  DEPENDS mkstrings ${kd_string_parts}
  COMMENT "Compiling the string table"
  VERBATIM)
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/strings.cpp ${kd_strings_cpp})
