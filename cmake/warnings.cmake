# Warnings are errors for our own code only; third-party headers come in as
# system includes so their warnings do not stop the build.
function(tolvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()
