find_package(Threads REQUIRED)

# nlohmann/json is header-only. Debian ships it for the host; the cross build
# borrows the same headers through a private include folder, so the mingw
# compiler never sees the host's /usr/include.
add_library(tolvane_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
    set(_json_root "${CMAKE_BINARY_DIR}/host-headers")
    file(MAKE_DIRECTORY "${_json_root}")
    if(NOT EXISTS "${_json_root}/nlohmann")
        file(CREATE_LINK /usr/include/nlohmann "${_json_root}/nlohmann" SYMBOLIC)
    endif()
    target_include_directories(tolvane_json SYSTEM INTERFACE "${_json_root}")
else()
    find_package(nlohmann_json 3.10 REQUIRED)
    target_link_libraries(tolvane_json INTERFACE nlohmann_json::nlohmann_json)
endif()
target_compile_definitions(tolvane_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)

# GoogleTest: the host build uses Debian's library; the cross build compiles
# Debian's googletest sources with the mingw compiler.
function(tolvane_find_gtest)
    if(TARGET GTest::gtest_main)
        return()
    endif()
    if(CMAKE_CROSSCOMPILING)
        set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
        if(NOT TARGET GTest::gtest_main)
            add_library(GTest::gtest ALIAS gtest)
            add_library(GTest::gtest_main ALIAS gtest_main)
        endif()
    else()
        find_package(GTest REQUIRED)
    endif()
endfunction()
