# Window listing and capture: the portable rules and commands in the core,
# the OS back ends in tolvane_platform.
target_sources(tolvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/capture_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_facility.hpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_rules.hpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_entry.hpp
    ${CMAKE_CURRENT_LIST_DIR}/pixel_convert.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pixel_convert.hpp
    ${CMAKE_CURRENT_LIST_DIR}/window_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_records.hpp
    ${PROJECT_SOURCE_DIR}/src/core/unicode_case.cpp
    ${PROJECT_SOURCE_DIR}/src/core/unicode_case.hpp
    ${PROJECT_SOURCE_DIR}/src/core/unicode_case_tables.hpp
)

# The lowercase mapping's tables come from the installed Unicode Character
# Database (Debian's unicode-data), generated at build time: no hand-typed
# tables, and a Unicode update is a package update.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TOLVANE_UNICODE_DATA_DIR "/usr/share/unicode" CACHE PATH "Folder of UnicodeData.txt and SpecialCasing.txt")
set(_unicode_tables "${PROJECT_BINARY_DIR}/generated/core/unicode_case_tables.cpp")
add_custom_command(
    OUTPUT "${_unicode_tables}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/generated/core"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/gen_unicode_case.py" "${TOLVANE_UNICODE_DATA_DIR}" "${_unicode_tables}"
    DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_unicode_case.py"
            "${TOLVANE_UNICODE_DATA_DIR}/UnicodeData.txt"
            "${TOLVANE_UNICODE_DATA_DIR}/SpecialCasing.txt"
            "${TOLVANE_UNICODE_DATA_DIR}/DerivedCoreProperties.txt"
    COMMENT "Generating the Unicode lowercase tables"
    VERBATIM)
add_custom_target(tolvane_unicode_tables DEPENDS "${_unicode_tables}")
set_source_files_properties("${_unicode_tables}" TARGET_DIRECTORY tolvane_core PROPERTIES GENERATED TRUE)
target_sources(tolvane_core PRIVATE "${_unicode_tables}")
add_dependencies(tolvane_core tolvane_unicode_tables)

if(TARGET tolvane_platform)
    if(WIN32)
        # The Win32 back end is listed in win32.cmake (included below).
    else()
        find_package(PkgConfig REQUIRED)
        pkg_check_modules(TOLVANE_XCB REQUIRED IMPORTED_TARGET xcb xcb-composite xcb-randr xcb-shm)
        target_sources(tolvane_platform PRIVATE
            ${CMAKE_CURRENT_LIST_DIR}/app_name_linux.cpp
            ${CMAKE_CURRENT_LIST_DIR}/app_name_linux.hpp
            ${CMAKE_CURRENT_LIST_DIR}/capture_x11.cpp
            ${CMAKE_CURRENT_LIST_DIR}/x11_enumerate.cpp
            ${CMAKE_CURRENT_LIST_DIR}/x11_enumerate.hpp
            ${CMAKE_CURRENT_LIST_DIR}/x11_support.cpp
            ${CMAKE_CURRENT_LIST_DIR}/x11_support.hpp
        )
        target_link_libraries(tolvane_platform PUBLIC PkgConfig::TOLVANE_XCB)
    endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/win32.cmake)
