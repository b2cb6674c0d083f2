# The relink kit follows every library's link interface from the top of the build, so the
# imported targets of packages are global (pkg-config ones say GLOBAL where they are made).
set(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL ON)

# Small helpers so that each folder's CMakeLists stays a few lines.

# ornivo_library(NAME DIR <dir> [DEPS <targets...>])
# A static library of every .cpp in DIR (not recursive).
# Objects that leave the build (the relink kit and the archives beside it) name their files
# relative to the source or build tree, not by this machine's folders.
function(ornivo_without_tree_paths target)
  target_compile_options(${target} PRIVATE "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
endfunction()

function(ornivo_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    # The platform's archives go into the relink kit: no tree paths in them.
    ornivo_without_tree_paths(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# ornivo_test_dir(NAME [DIR <dir>] [DEPS <targets...>] [NOT_WHOLE])
# One GoogleTest executable of every .cpp in DIR; each test is a CTest test, and the
# executable run once as a whole is one more (<name>.whole), so that a test which leaves
# something running fails the tests after it in the same process. NOT_WHOLE leaves that out
# for a binary whose every test runs programs of its own, where a whole run only costs time.
function(ornivo_test_dir name)
  cmake_parse_arguments(A "NOT_WHOLE" "DIR" "DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} ornivo_test_main GTest::gtest GTest::gmock)
  set(_env "ORNIVO_RESOURCES=${ORNIVO_BUILD_RESOURCES}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${_env}")
  if(NOT A_NOT_WHOLE)
    add_test(NAME ${name}.whole COMMAND ${name})
    # The longest entries of the suite: started first, and given the time of all their tests.
    set_tests_properties(${name}.whole PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 2400 COST 10000)
  endif()
endfunction()

# Adds every subfolder that has a CMakeLists.txt, so that new folders need no edit here.
macro(ornivo_add_subfolders)
  file(GLOB _children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
