# The in-process half of the page-driven bridge benchmark (bridge_page.mjs):
# capture_window and ocr_image_detail through the command dispatch.
if(NOT CMAKE_CROSSCOMPILING AND TARGET tolvane_services)
    add_executable(page_loop_peer ${CMAKE_CURRENT_LIST_DIR}/page_loop_peer.cpp)
    target_link_libraries(page_loop_peer PRIVATE tolvane_services)
    tolvane_warnings(page_loop_peer)
endif()
