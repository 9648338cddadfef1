# The keyring's notices: a password the desktop's keyring did not take.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KeyringNotice.cpp)
