# The publishing page's marks (LoadImageResource 365 and 366).
qt_add_resources(kddocs kddocs_page_images
  PREFIX /quarnel
  BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/images/365.png
    ${CMAKE_CURRENT_LIST_DIR}/images/366.png)
