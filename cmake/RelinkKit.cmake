# The relink kit: the program's own classes as relocatable objects (one per source), its
# entry, the platform layer's archives, the program's resources, and a small CMake project
# that links them into the program again against the system's libraries (Debian's FFmpeg
# among them).

# Every library a target links, followed through its link interface: targets of this build
# (their archives) and the system's libraries (files and flags), each once, in link order.
function(ornivo_collect_link_items target archives_var system_var)
  set(_archives ${${archives_var}})
  set(_system ${${system_var}})
  set(_seen ${ARGN})
  get_target_property(_direct ${target} LINK_LIBRARIES)
  get_target_property(_interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(_item IN LISTS _direct _interface)
    if(NOT _item OR _item MATCHES "NOTFOUND$" OR _item MATCHES "^\\$<")
      continue()
    endif()
    if(TARGET ${_item})
      list(FIND _seen ${_item} _at)
      if(NOT _at EQUAL -1)
        continue()
      endif()
      list(APPEND _seen ${_item})
      get_target_property(_type ${_item} TYPE)
      get_target_property(_imported ${_item} IMPORTED)
      if(_type STREQUAL "STATIC_LIBRARY" AND NOT _imported)
        list(APPEND _archives "$<TARGET_FILE:${_item}>")
      elseif(_imported AND NOT _type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND _system "$<TARGET_LINKER_FILE:${_item}>")
      endif()
      ornivo_collect_link_items(${_item} _archives _system ${_seen})
    else()
      list(APPEND _system ${_item})
    endif()
  endforeach()
  set(${archives_var} ${_archives} PARENT_SCOPE)
  set(${system_var} ${_system} PARENT_SCOPE)
endfunction()

function(ornivo_relink_kit kit_objects program_target)
  set(_archives "")
  set(_system "")
  ornivo_collect_link_items(${program_target} _archives _system)
  # The program's own libraries come as objects; only the platform's archives are linked.
  list(FILTER _archives INCLUDE REGEX "ornivo_platform")
  list(REMOVE_DUPLICATES _archives)
  list(REMOVE_DUPLICATES _system)
  set(_names "")
  foreach(_a IN LISTS _archives)
    string(REGEX REPLACE "^\\$<TARGET_FILE:(.*)>$" "\\1" _t "${_a}")
    list(APPEND _names "lib${_t}.a")
  endforeach()
  set(_link_options "")
  if(ORNIVO_SANITIZE)
    set(_link_options "-fsanitize=address,undefined")
  endif()
  string(REPLACE ";" "\n  " _system_text "${_system}")
  string(REPLACE ";" "\n  " _names_text "${_names}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/relink/ornivo-link.cmake CONTENT
"# Made by the build: what the program links besides its own objects.
set(ORNIVO_RELINK_ARCHIVES
  ${_names_text})
set(ORNIVO_RELINK_SYSTEM_LIBRARIES
  ${_system_text})
set(ORNIVO_RELINK_LINK_OPTIONS ${_link_options})
")
  install(FILES ${kit_objects} DESTINATION lib/ornivo/relink/objects)
  install(FILES ${_archives} DESTINATION lib/ornivo/relink/archives)
  install(FILES ${CMAKE_BINARY_DIR}/relink/ornivo-link.cmake ${CMAKE_SOURCE_DIR}/cmake/relink/CMakeLists.txt
          DESTINATION lib/ornivo/relink)
  # The kit carries the program's resources, so that the relinked program runs wherever it
  # is linked or installed.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION lib/ornivo/relink/resources)
  install(DIRECTORY ${ORNIVO_BUILD_IMAGES}/ DESTINATION lib/ornivo/relink/resources/images PATTERN ".drawn" EXCLUDE)
endfunction()
