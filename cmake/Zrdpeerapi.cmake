# A program that links zrdpeerapi finds the DLL beside itself: copy it there after the link.
#   wfd_use_zrdpeerapi(target)
function(wfd_use_zrdpeerapi target)
  target_link_libraries(${target} PRIVATE zrdpeerapi)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:zrdpeerapi> $<TARGET_FILE_DIR:${target}>)
endfunction()
