# The deliverables side by side in one folder, as they are installed together:
#   build/dist: Halcyx.exe, Mistrel.exe, Corvane.dll with Corvane.propdesc,
#               Tobrinth.dll with en-US\Tobrinth.dll.mui, and zrdpeerapi.dll.
# Included after the program folders; takes whichever of those targets the build has.
set(WFD_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(dist_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${WFD_DIST_DIR}/en-US)
set(dist_targets)
foreach(t Halcyx Mistrel Corvane Tobrinth zrdpeerapi)
  if(TARGET ${t})
    list(APPEND dist_targets ${t})
    list(APPEND dist_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${t}> ${WFD_DIST_DIR}/)
  endif()
endforeach()
if(TARGET Tobrinth_en_US)
  list(APPEND dist_targets Tobrinth_en_US)
  list(APPEND dist_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Tobrinth_en_US> ${WFD_DIST_DIR}/en-US/)
endif()
if(TARGET Corvane)
  list(APPEND dist_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${CMAKE_SOURCE_DIR}/explorer/Corvane.propdesc ${WFD_DIST_DIR}/)
endif()
add_custom_target(dist ALL ${dist_commands} VERBATIM)
if(dist_targets)
  add_dependencies(dist ${dist_targets})
endif()
