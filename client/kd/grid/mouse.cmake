# The grid window's tip and the mouse's cursors.
target_sources(kdgrid PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KDGridTipCtrl.cpp)
