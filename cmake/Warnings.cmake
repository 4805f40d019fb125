# The sanitizer build is the one every change goes through before it is merged, so that is where a
# warning stops the build; everyday builds keep going so a new compiler's warnings do not block work.
option(KELVARA_WERROR "Treat compiler warnings in our own code as errors" ${KELVARA_SANITIZE})

function(kelvara_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
  if(KELVARA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
