# The user list, the address books with the picker, and mail.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/UserList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDAddrBook.cpp)
