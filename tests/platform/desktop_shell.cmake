# The single-instance check, in process and between two processes.
add_executable(instance_peer ${CMAKE_CURRENT_LIST_DIR}/instance_peer.cpp)
target_link_libraries(instance_peer PRIVATE platform)
quarnel_test(test_platform_instance
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/instance_test.cpp
  LIBS platform platform_gui)
target_compile_definitions(test_platform_instance PRIVATE
  INSTANCE_PEER="$<TARGET_FILE:instance_peer>")
add_dependencies(test_platform_instance instance_peer)
quarnel_test(test_platform_linkscheme
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/linkscheme_test.cpp
  LIBS platform)
