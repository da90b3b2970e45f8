# Classes hold their forms by value, so the generated ui_*.h headers are part
# of their public headers: let dependants see the target's autogen folder.
function(kv_public_ui target)
  target_include_directories(${target} PUBLIC
    ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include)
endfunction()
