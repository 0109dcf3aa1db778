# The Win32 capture back end. Its decisions (window_facts) and the UTF-16
# conversions (src/core/utf16) are portable and live in the core, so their tests run on every
# target; the OS calls are in the platform library of the Windows build.
target_sources(tolvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/window_facts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_facts.hpp
)

if(WIN32 AND TARGET tolvane_platform)
    target_sources(tolvane_platform PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/capture_win32.cpp
        ${CMAKE_CURRENT_LIST_DIR}/win32_capture.hpp
        ${CMAKE_CURRENT_LIST_DIR}/win32_enumerate.cpp
        ${CMAKE_CURRENT_LIST_DIR}/win32_enumerate.hpp
        ${PROJECT_SOURCE_DIR}/src/core/win32_support.cpp
        ${PROJECT_SOURCE_DIR}/src/core/win32_support.hpp
    )
    target_link_libraries(tolvane_platform PUBLIC dwmapi psapi version gdi32 user32)
endif()
