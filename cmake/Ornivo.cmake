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

# ornivo_test_dir(NAME [DIR <dir>] [DEPS <targets...>] [NOT_WHOLE] [PART_SIZE <tests>])
# One GoogleTest executable of every .cpp in DIR. Its tests run each alone in a process of
# its own (forked before any test runs; the test main's ORNIVO_TEST_EACH_ALONE), in CTest
# entries <name>.alone-<i> that take every K-th test, about a dozen each (PART_SIZE, for
# programs whose every test takes long), without LeakSanitizer's scan at their end where the
# whole run makes it for all of them; and the executable
# run once as a whole is one more (<name>.whole), so that a test which leaves something
# running fails the tests after it in the same process. NOT_WHOLE leaves that out for a
# binary whose every test runs programs of its own, where a whole run only costs time.
function(ornivo_test_dir name)
  cmake_parse_arguments(A "NOT_WHOLE" "DIR;PART_SIZE" "DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT A_PART_SIZE)
    set(A_PART_SIZE 12)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} ornivo_test_main GTest::gtest GTest::gmock)
  set(_env "ORNIVO_RESOURCES=${ORNIVO_BUILD_RESOURCES}")
  # The number of parts follows the tests written (a table of cases counts once).
  set(_count 0)
  foreach(_src IN LISTS srcs)
    file(STRINGS ${_src} _tests REGEX "^TEST(_F|_P)?\\(")
    list(LENGTH _tests _n)
    math(EXPR _count "${_count} + ${_n}")
  endforeach()
  math(EXPR _parts "(${_count} + ${A_PART_SIZE} - 1) / ${A_PART_SIZE}")
  if(_parts LESS 1)
    set(_parts 1)
  endif()
  # Where the whole run looks for every test's leaks, the tests run alone skip that scan.
  set(_alone_env "${_env};ORNIVO_TEST_EACH_ALONE=1;ORNIVO_TEST_PARTS=${_parts}")
  if(NOT A_NOT_WHOLE)
    string(APPEND _alone_env ";ORNIVO_TEST_LEAKS_IN_WHOLE_RUN=1")
  endif()
  foreach(_part RANGE 1 ${_parts})
    add_test(NAME ${name}.alone-${_part} COMMAND ${name})
    set_tests_properties(${name}.alone-${_part} PROPERTIES TIMEOUT 2400
      ENVIRONMENT "${_alone_env};ORNIVO_TEST_PART=${_part}")
  endforeach()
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

# Precompiled headers: the standard library's most used headers for every library of the
# build, and with them the test framework's for every test program. Two donors compile them
# once (one position-independent for the libraries, one for executables); every other target
# reuses theirs. Called once, after every target is made.
option(ORNIVO_PCH "Precompile the standard library's and the test framework's headers" ON)

function(ornivo_collect_targets dir out_var)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    ornivo_collect_targets(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out_var} ${_targets} PARENT_SCOPE)
endfunction()

function(ornivo_precompile_headers)
  if(NOT ORNIVO_PCH)
    return()
  endif()
  set(_std <algorithm> <atomic> <chrono> <cstdint> <cstdlib> <filesystem> <functional> <map> <memory>
           <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <vector>)
  set(_headers "")
  foreach(_h IN LISTS _std)
    list(APPEND _headers "$<$<COMPILE_LANGUAGE:CXX>:${_h}>")
  endforeach()
  set(_test_headers ${_headers} "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
      "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>")
  ornivo_collect_targets(${CMAKE_SOURCE_DIR} _all)

  set(_donor_source ${CMAKE_BINARY_DIR}/pch/donor.cpp)
  file(WRITE ${_donor_source} "int main() { return 0; }\n")
  add_library(ornivo_pch_library STATIC ${_donor_source})
  target_precompile_headers(ornivo_pch_library PRIVATE ${_headers})
  ornivo_without_tree_paths(ornivo_pch_library)
  # A build without the tests (the program as users build it, the benchmarks) has no test donor.
  if(TARGET GTest::gtest)
    add_executable(ornivo_pch_tests ${_donor_source})
    target_link_libraries(ornivo_pch_tests PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(ornivo_pch_tests PRIVATE ${_test_headers})
  endif()

  foreach(_t IN LISTS _all)
    get_target_property(_type ${_t} TYPE)
    get_target_property(_imported ${_t} IMPORTED)
    get_target_property(_options ${_t} COMPILE_OPTIONS)
    if(_imported OR _options MATCHES "-fno-sanitize=all")
      continue()
    endif()
    if(_type STREQUAL "STATIC_LIBRARY" OR _type STREQUAL "OBJECT_LIBRARY")
      target_precompile_headers(${_t} REUSE_FROM ornivo_pch_library)
      target_compile_options(${_t} PRIVATE -Winvalid-pch)
    elseif(_type STREQUAL "EXECUTABLE")
      get_target_property(_libs ${_t} LINK_LIBRARIES)
      if(_libs MATCHES "GTest::gtest" AND TARGET ornivo_pch_tests)
        target_precompile_headers(${_t} REUSE_FROM ornivo_pch_tests)
        target_compile_options(${_t} PRIVATE -Winvalid-pch)
      endif()
    endif()
  endforeach()
endfunction()
