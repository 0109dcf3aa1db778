# Window listing and capture: the portable rules and commands in the core,
# the OS back ends in tolvane_platform.
target_sources(tolvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/capture_commands.cpp
)
