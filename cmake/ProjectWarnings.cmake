# Warnings as errors on the project's own targets (not on googletest).
function(sdb_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The filter's own code: no exceptions, no RTTI, nothing visible but what the
# export list names, and the compiler's stack protector on every function that
# keeps a buffer on its stack.
function(sdb_filter_code target)
  sdb_target_warnings(${target})
  target_compile_options(${target} PRIVATE
    -fno-exceptions -fno-rtti -fvisibility=hidden -fstack-protector-strong)
  target_compile_definitions(${target} PRIVATE SDB_BUILDING_FILTER)
endfunction()
