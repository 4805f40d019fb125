# The sanitizer build of the test run is the strict one: a warning there fails the run. Everyday
# builds keep going, so a newer compiler's new warnings do not stop someone building the app.
option(KELVARA_WERROR "Treat compiler warnings in our own code as errors" ${KELVARA_SANITIZE})

function(kelvara_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
  if(KELVARA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
