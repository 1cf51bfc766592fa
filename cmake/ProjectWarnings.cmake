# Warnings as errors on the project's own targets (not on googletest); every
# function with external linkage is declared in a header first.
function(sdb_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wmissing-declarations -Werror)
endfunction()
