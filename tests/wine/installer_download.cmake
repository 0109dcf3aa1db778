# The installer download, its Authenticode check and launch against a local
# https server (node) under Wine. Throw-away TLS and code-signing material is
# made at configure time in the build tree; the stand-in installers are the
# launch probe, once unsigned, once signed by the test publisher and once by
# a foreign signer.
set(_download_tls "${CMAKE_BINARY_DIR}/download-test-tls")
set(_codesign "${CMAKE_BINARY_DIR}/codesign-test")
foreach(_step "dev-tls.sh;${_download_tls}" "codesign-test-cert.sh;${_codesign}")
    list(GET _step 0 _script)
    list(GET _step 1 _dir)
    execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/${_script}" "${_dir}" RESULT_VARIABLE _made)
    if(NOT _made EQUAL 0)
        message(FATAL_ERROR "scripts/${_script} failed")
    endif()
endforeach()

set(_fixtures "${CMAKE_CURRENT_BINARY_DIR}/download-fixtures")
add_custom_command(
    OUTPUT "${_fixtures}/probe-signed.exe" "${_fixtures}/probe-foreign.exe" "${_fixtures}/probe-unsigned.exe"
           "${_fixtures}/tls-ca.pem" "${_fixtures}/codesign-root.pem"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_fixtures}"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:launch_probe_program> "${_fixtures}/probe-unsigned.exe"
    COMMAND ${CMAKE_COMMAND} -E copy "${_download_tls}/ca.pem" "${_fixtures}/tls-ca.pem"
    COMMAND ${CMAKE_COMMAND} -E copy "${_codesign}/root.pem" "${_fixtures}/codesign-root.pem"
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/sign-with-test-certificate.sh" "${_codesign}/publisher.pfx"
            $<TARGET_FILE:launch_probe_program> "${_fixtures}/probe-signed.exe"
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/sign-with-test-certificate.sh" "${_codesign}/foreign.pfx"
            $<TARGET_FILE:launch_probe_program> "${_fixtures}/probe-foreign.exe"
    DEPENDS launch_probe_program
    COMMENT "Signing the stand-in installers")
add_custom_target(installer_download_fixtures ALL DEPENDS "${_fixtures}/probe-signed.exe")

add_executable(wine_installer_download test_installer_download_win32.cpp)
target_link_libraries(wine_installer_download PRIVATE tolvane_services crypt32 GTest::gtest_main)
tolvane_warnings(wine_installer_download)
add_dependencies(wine_installer_download installer_download_fixtures)
add_test(NAME wine_installer_download
         COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/run-with-server.sh" "${_download_tls}" "${_fixtures}"
                 "${CMAKE_BINARY_DIR}/wineprefix-download" $<TARGET_FILE:wine_installer_download> --gtest_brief=1)
# A prefix of its own: the test trusts its code-signing root there.
set_tests_properties(wine_installer_download PROPERTIES TIMEOUT 300)
