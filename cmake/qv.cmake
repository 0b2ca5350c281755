# Project helpers.

if(QV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt.
function(qv_add_subdirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# qv_test(<name> SOURCES a.cc b.cc LIBS lib1 lib2 [ENV K=V ...])
# A GoogleTest executable whose cases are registered with CTest one by one.
function(qv_test name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LOCK" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # LOCK names a resource that the program's tests must not share with other tests running at the same time
  # (a virtual display, say): CTest then runs them one after another.
  set(extra)
  if(T_LOCK)
    set(extra RESOURCE_LOCK ${T_LOCK})
  endif()
  # ENVIRONMENT is one list-valued property among the others, and the list passes through three readings on
  # its way to each discovered test (our call, the discovery call, the script that adds the tests): its
  # separators are escaped once per reading so that every variable reaches the test, not only the first.
  # A test's server knows only the built-in apps' declarations that the test registers, not the definitions
  # the source tree holds (a test that wants those unsets the variable).
  set(env "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "QV_BINARY_DIR=${CMAKE_BINARY_DIR}"
      "QUORVELLANTA_BUILTIN_APPS_DIR=${CMAKE_BINARY_DIR}/no-builtin-apps" ${T_ENV})
  string(REPLACE ";" [[\\\\\\\;]] env "${env}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${extra} ENVIRONMENT "${env}")
endfunction()
