# Helpers of the installer end-to-end tests: a stand-in installer that
# reports how it was started, and a probe that runs one download with short
# time limits (the program itself always uses the fixed ones).
add_executable(tolvane-fake-installer ${CMAKE_CURRENT_LIST_DIR}/update/fake_installer.cpp)
tolvane_warnings(tolvane-fake-installer)

add_executable(tolvane-download-probe ${CMAKE_CURRENT_LIST_DIR}/update/download_probe.cpp)
target_link_libraries(tolvane-download-probe PRIVATE tolvane_services)
tolvane_warnings(tolvane-download-probe)
