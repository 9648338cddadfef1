quarnel_test(test_core_text
  SOURCES
    text_ids_test.cpp
    text_strings_test.cpp
    text_time_test.cpp
    text_users_test.cpp
  LIBS core_text)
