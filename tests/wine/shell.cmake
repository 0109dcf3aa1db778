# The desktop program's shell under Wine, without a WebView2 runtime:
# tolvane.exe alone and beside a stand-in WebView2Loader.dll, a second start
# handing over, and the native windows and event loop in-process.
set(_shell_dir "${CMAKE_CURRENT_BINARY_DIR}")

add_library(shell_standin_loader SHARED shell_standin_loader.cpp shell_fake_runtime.cpp shell_fake_runtime.hpp)
set_target_properties(shell_standin_loader PROPERTIES
    OUTPUT_NAME WebView2Loader PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${_shell_dir}/shell-standin")
target_include_directories(shell_standin_loader PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(shell_standin_loader PRIVATE ole32 user32)
tolvane_warnings(shell_standin_loader)

# Copies of the program, so nothing else ever lies beside them; one beside a
# loader file that is no DLL at all.
file(WRITE "${_shell_dir}/shell-bad-loader/WebView2Loader.dll" "not a DLL\n")
add_custom_command(
    OUTPUT "${_shell_dir}/shell-no-loader/tolvane.exe" "${_shell_dir}/shell-standin/tolvane.exe"
           "${_shell_dir}/shell-bad-loader/tolvane.exe"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tolvane> "${_shell_dir}/shell-no-loader/tolvane.exe"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tolvane> "${_shell_dir}/shell-standin/tolvane.exe"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tolvane> "${_shell_dir}/shell-bad-loader/tolvane.exe"
    DEPENDS tolvane
    COMMENT "Placing tolvane.exe for the start-up tests")
add_custom_target(wine_shell_programs
    DEPENDS "${_shell_dir}/shell-no-loader/tolvane.exe" "${_shell_dir}/shell-standin/tolvane.exe"
            "${_shell_dir}/shell-bad-loader/tolvane.exe")

# Registered by the test as the tel: handler, to see what plugin:shell|open opens.
add_executable(shell_open_probe shell_open_probe.cpp)
target_link_options(shell_open_probe PRIVATE -municode)
tolvane_warnings(shell_open_probe)

add_executable(wine_shell test_shell_win32.cpp test_shell_program_win32.cpp child_process.cpp child_process.hpp
    shell_fake_runtime.hpp $<TARGET_OBJECTS:tolvane_resources_for_tests>)
target_link_libraries(wine_shell PRIVATE tolvane_shell_webview2 GTest::gtest_main)
tolvane_warnings(wine_shell)
add_dependencies(wine_shell wine_shell_programs shell_standin_loader shell_open_probe)
tolvane_add_wine_test(wine_shell)
# A start that hangs instead of failing is a failure too.
set_tests_properties(wine_shell PROPERTIES TIMEOUT 300)

# The document script itself, run by node against a stand-in for the page
# side of WebView2 (the text comes from this build, through Wine).
find_program(TOLVANE_NODE node)
if(TOLVANE_NODE)
    add_executable(shell_hook_script shell_hook_script.cpp)
    target_link_libraries(shell_hook_script PRIVATE tolvane_shell_webview2)
    tolvane_warnings(shell_hook_script)
    add_test(NAME wine_shell_hook_script
             COMMAND "${TOLVANE_NODE}" --test "${CMAKE_CURRENT_SOURCE_DIR}/shell_hook_script.test.mjs")
    set_tests_properties(wine_shell_hook_script PROPERTIES TIMEOUT 120 ENVIRONMENT
        "TOLVANE_WINE_RUN=${PROJECT_SOURCE_DIR}/scripts/wine-run;TOLVANE_WINE_PREFIX=${CMAKE_BINARY_DIR}/wineprefix;TOLVANE_HOOK_SCRIPT_PROGRAM=$<TARGET_FILE:shell_hook_script>")
endif()
