# The Windows installer under Wine. The tests package the program once more,
# signed with the throw-away test publisher, so the whole signing path runs
# (program, uninstaller, installer) whatever certificate this build was
# configured with.
if(NOT COMMAND tolvane_add_installer OR NOT TOLVANE_MAKENSIS OR NOT TARGET tolvane)
    return()
endif()

set(TOLVANE_PACKAGE_TEST_DIR "${CMAKE_BINARY_DIR}/package-test")
execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/codesign-test-cert.sh" "${TOLVANE_PACKAGE_TEST_DIR}/certificates"
                RESULT_VARIABLE _tolvane_certificates_result)
if(NOT _tolvane_certificates_result EQUAL 0)
    message(FATAL_ERROR "could not make the test code-signing certificates")
endif()

# The installer does not care what the loader holds; the tests only need to
# find the same bytes installed.
set(_tolvane_test_loader "${TOLVANE_WEBVIEW2_LOADER}")
if(NOT _tolvane_test_loader)
    set(_tolvane_test_loader "${TOLVANE_PACKAGE_TEST_DIR}/WebView2Loader.dll")
    if(NOT EXISTS "${_tolvane_test_loader}")
        file(WRITE "${_tolvane_test_loader}" "stands in for the WebView2 loader in the package tests\n")
    endif()
endif()

# Not the release installer's name: this one carries the throw-away test
# signature.
set(_tolvane_test_installer "${TOLVANE_PACKAGE_TEST_DIR}/tolvane-setup-windows-test-signed.exe")
tolvane_add_installer(tolvane_setup_test_signed
    EXECUTABLE tolvane
    OUTPUT "${_tolvane_test_installer}"
    WEBVIEW2_LOADER "${_tolvane_test_loader}"
    PFX "${TOLVANE_PACKAGE_TEST_DIR}/certificates/publisher.pfx"
    # No time-stamping service is reachable from the tests.
    WITHOUT_TIMESTAMP)

add_executable(package_probe package_probe.cpp)
target_link_options(package_probe PRIVATE -municode)
target_link_libraries(package_probe PRIVATE tolvane_services ole32 uuid version)
tolvane_warnings(package_probe)

set(_tolvane_package_test "${CMAKE_CURRENT_SOURCE_DIR}/package-test.sh")
set(_tolvane_test_root "${TOLVANE_PACKAGE_TEST_DIR}/certificates/root.pem")
add_test(NAME wine_package_signature COMMAND "${_tolvane_package_test}" signature "${_tolvane_test_installer}"
                                             "${_tolvane_test_root}")
foreach(mode lifecycle in-use)
    add_test(NAME wine_package_${mode}
             COMMAND "${_tolvane_package_test}" ${mode} "${CMAKE_BINARY_DIR}/wineprefix-package"
                     "${_tolvane_test_installer}" "${CMAKE_CURRENT_BINARY_DIR}/tolvane_setup_test_signed/tolvane.exe"
                     "${_tolvane_test_loader}" $<TARGET_FILE:package_probe> "${_tolvane_test_root}")
    # Both work on the same installation in the same prefix.
    set_tests_properties(wine_package_${mode} PROPERTIES RESOURCE_LOCK wine_package_prefix)
endforeach()

# The loader a release package takes must be an x64 DLL.
add_test(NAME package_loader_check
         COMMAND "${CMAKE_COMMAND}" "-DCHECK_MODULE=${PROJECT_SOURCE_DIR}/cmake/check_x64_dll.cmake"
                 "-DX64_DLL=$<TARGET_FILE:fake_winrt_ocr>" "-DX64_PROGRAM=$<TARGET_FILE:tolvane>"
                 "-DNOT_A_DLL=${_tolvane_test_loader}" -P "${CMAKE_CURRENT_SOURCE_DIR}/check_x64_dll_test.cmake")
