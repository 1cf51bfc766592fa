# Warnings as errors on the project's own targets (not on googletest).
function(sdb_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
