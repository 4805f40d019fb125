# The layering holds: a header of a higher layer is not found from a lower one, while the lower
# one's own headers are. Each check runs the preprocessor with the library's own include path.
function(kelvara_layer_check target visible)
  set(_includes "-I$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,;-I>")
  add_test(NAME layers_${target}_sees_${visible}
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -E -o /dev/null "${_includes}" -include ${visible} -x c++ /dev/null
           COMMAND_EXPAND_LISTS WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/layers)
  set_tests_properties(layers_${target}_sees_${visible} PROPERTIES LABELS layers)
  foreach(hidden ${ARGN})
    set(_name layers_${target}_not_${hidden})
    string(REPLACE "/" "_" _name ${_name})
    add_test(NAME ${_name}
             COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -E -o /dev/null "${_includes}" -include ${hidden} -x c++ /dev/null
             COMMAND_EXPAND_LISTS WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/layers)
    # Not found is the only way to pass: an error of any other kind would prove nothing.
    set_tests_properties(${_name} PROPERTIES PASS_REGULAR_EXPRESSION "${hidden}: No such file" LABELS layers)
  endforeach()
endfunction()

kelvara_layer_check(kelvara_platform_core platform/core/Crypto.h link/ZemiroClient.h support/FileUtile.h)
kelvara_layer_check(kelvara_link link/ZemiroClient.h portal/OvClient.h companion/CompanionSession.h)
kelvara_layer_check(kelvara_support support/FileUtile.h support/ui/Addition.h link/ZemiroClient.h)
kelvara_layer_check(kelvara_portal portal/OvClient.h link/ZemiroClient.h portal/ui/OvViewController.h)
kelvara_layer_check(kelvara_companion companion/CompanionSession.h companion/ui/RootView.h portal/OvClient.h)
kelvara_layer_check(kelvara_companiond companiond/CompanionService.h companion/CompanionSession.h portal/OvClient.h)
if(KELVARA_BUILD_UI)
  kelvara_layer_check(kelvara_platform_ui platform/ui/LeftMenuDelegate.h support/ui/Addition.h app/ui/MenuLeftView.h)
  kelvara_layer_check(kelvara_companion_ui companion/ui/RootView.h app/ui/MenuLeftView.h portal/ui/OvViewController.h)
endif()
