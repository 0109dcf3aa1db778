# Helper programs of the capture end-to-end tests: a plain X11 window with
# known content, and a program that lists windows while showing its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOLVANE_TEST_XCB REQUIRED IMPORTED_TARGET xcb xcb-composite)

add_executable(tolvane-test-window ${CMAKE_CURRENT_LIST_DIR}/capture/test_window.cpp)
target_link_libraries(tolvane-test-window PRIVATE PkgConfig::TOLVANE_TEST_XCB)
tolvane_warnings(tolvane-test-window)

add_executable(tolvane-capture-self-list ${CMAKE_CURRENT_LIST_DIR}/capture/self_list.cpp)
target_link_libraries(tolvane-capture-self-list PRIVATE tolvane_services PkgConfig::TOLVANE_TEST_XCB)
tolvane_warnings(tolvane-capture-self-list)
