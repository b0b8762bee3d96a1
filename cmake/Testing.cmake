# GoogleTest from Debian's source package, built for the target.
enable_testing()
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_subdirectory(${CMAKE_SOURCE_DIR}/testsupport ${CMAKE_BINARY_DIR}/testsupport)

# One executable per group of tests, one Wine start per executable.
#   wfd_add_test(name SOURCES ... LIBS ... [REGISTRY] [TIMEOUT s])
# REGISTRY: the tests use the settings keys of the shared prefix, so they never run at
# the same time as another such executable.
function(wfd_add_test name)
  cmake_parse_arguments(T "REGISTRY" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "HALCYX_TIMING_SCALE=0.02")
  if(T_REGISTRY)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wfd_registry)
  endif()
endfunction()

# Tests on the two-machine test bed (tools/testbed). SCRIPT sets up the bed named BED,
# runs the executable there and tears the bed down:  SCRIPT <testbed> <exe>. Skipped
# (exit 77) when the caller may not make network namespaces.
#   wfd_add_testbed_test(name BED bed SCRIPT file SOURCES ... LIBS ... [TIMEOUT s])
# Namespaces are named per build folder, so that two checkouts can test at once.
string(MD5 WFD_TESTBED_TAG "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${WFD_TESTBED_TAG}" 0 6 WFD_TESTBED_TAG)
function(wfd_add_testbed_test name)
  cmake_parse_arguments(T "" "BED;SCRIPT;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport gtest_main)
  add_test(NAME ${name} COMMAND bash ${T_SCRIPT} ${CMAKE_SOURCE_DIR}/tools/testbed $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT "HALCYX_TIMING_SCALE=0.02;TESTBED_NAME=${T_BED}${WFD_TESTBED_TAG};TESTBED_DIR=${CMAKE_BINARY_DIR}/testbed/${T_BED};TESTBED_DESKTOP_HOLDER=${CMAKE_BINARY_DIR}/tools/windriver/windriver.exe")
endfunction()
