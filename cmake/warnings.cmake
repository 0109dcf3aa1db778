# Warnings are errors for our own code only; third-party headers come in as
# system includes so their warnings do not stop the build.
function(tolvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        # g++ 12 at -O3 reports impossible overlaps inside libstdc++'s own
        # std::string concatenation (a known false positive); keep it a warning.
        target_compile_options(${target} PRIVATE -Wno-error=restrict)
    endif()
endfunction()
