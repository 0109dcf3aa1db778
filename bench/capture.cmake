# The window-listing and capture benchmark (Linux, needs an X display when
# run): grab, normalise, PNG and Base64 beside a memcpy floor and plain
# GetImage.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
    find_package(benchmark REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
    add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/screen_frames.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/screen_frames.hpp)
    target_link_libraries(capture_bench PRIVATE tolvane_services benchmark::benchmark PkgConfig::BENCH_XCB)
    tolvane_warnings(capture_bench)
endif()
