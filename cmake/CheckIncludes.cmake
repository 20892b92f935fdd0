# The include fence at the source: no #include climbs out of its own
# library's folder. The include roots (cmake/IncludeRoots.cmake) decide what
# an include by root path finds; this check refuses the ways around them,
# which the compiler takes before any root:
#
# - an absolute path (`#include "/…/core/plan/Planner.h"`);
# - a relative include that lands in another library's folder
#   (`"../LayerProbe.h"` from the content scan, `"../../modules/…"` from the
#   renderer), or one beside the file in another library's subfolder
#   (`"scan/ContentScan.h"` from core/pdf/);
# - a path with `..` that does not name a file of its own library from the
#   file's folder (`"pdf/scan/../LayerProbe.h"` climbs out of an include
#   root through its folder's link).
#
# A library's folder is the nearest folder above the file holding a
# CMakeLists.txt. testing/fences/ is left out: its probes break the fences on
# purpose.
#
#   cmake -DROOT=<source folder> [-DFILES=a.cpp,b.h] -P cmake/CheckIncludes.cmake
# FILES (relative to ROOT) checks those alone. Each refusal is printed as
# `file:line: …`; the script fails when there is one.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> [-DFILES=…] -P CheckIncludes.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

if(FILES)
  string(REPLACE "," ";" files "${FILES}")
else()
  set(files "")
  foreach(top base core app modules bench fuzz testing)
    file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${top}/*.h ${ROOT}/${top}/*.hh ${ROOT}/${top}/*.hpp
         ${ROOT}/${top}/*.c ${ROOT}/${top}/*.cc ${ROOT}/${top}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  list(FILTER files EXCLUDE REGEX "^testing/fences/")
endif()

# The library folder (relative to ROOT) that holds `path`, a file.
function(library_of var path)
  get_filename_component(dir "${path}" DIRECTORY)
  while(NOT dir STREQUAL ROOT AND NOT EXISTS "${dir}/CMakeLists.txt")
    string(FIND "${dir}" "${ROOT}/" inside)
    if(NOT inside EQUAL 0)
      set(${var} "" PARENT_SCOPE)  # outside the source tree
      return()
    endif()
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
  file(RELATIVE_PATH dir "${ROOT}" "${dir}")
  if(dir STREQUAL "")
    set(dir ".")
  endif()
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()

set(refusals 0)
function(refuse file text)
  string(JOIN "" why ${ARGN})
  file(READ "${ROOT}/${file}" content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks line)
  math(EXPR line "${line} + 1")
  string(STRIP "${text}" text)
  message("${file}:${line}: ${text}: ${why}")
  math(EXPR count "${refusals} + 1")
  set(refusals ${count} PARENT_SCOPE)
endfunction()

foreach(file IN LISTS files)
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
  library_of(own "${ROOT}/${file}")
  get_filename_component(here "${ROOT}/${file}" DIRECTORY)
  foreach(text IN LISTS lines)
    if(NOT text MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    if(IS_ABSOLUTE "${path}")
      refuse("${file}" "${text}" "an absolute path (fence: a header is included by its path under an include root)")
      continue()
    endif()
    set(climbs FALSE)
    if(path MATCHES "(^|/)\\.\\.(/|$)")
      set(climbs TRUE)
    endif()
    set(beside "")
    if(quote STREQUAL "\"")
      cmake_path(SET beside NORMALIZE "${here}/${path}")
    endif()
    if(beside AND EXISTS "${beside}" AND NOT IS_DIRECTORY "${beside}")
      library_of(theirs "${beside}")
      if(theirs STREQUAL own)
        continue()
      endif()
      if(theirs STREQUAL "")
        set(theirs "outside the source tree")
      else()
        set(theirs "${theirs}/")
      endif()
      if(climbs)
        refuse("${file}" "${text}" "climbs out of ${own}/ into ${theirs} (fence: a relative include stays in its own "
                                   "library's folder; another library's header is included by its root path, where a link allows it)")
      else()
        refuse("${file}" "${text}" "is found beside the file, in ${theirs}, another library's folder (fence: a relative "
                                   "include stays in its own library's folder; include it by its root path)")
      endif()
    elseif(climbs)
      refuse("${file}" "${text}" "climbs with .. but names no file of ${own}/ from the file's folder (fence: a path "
                                 "through .. can leave an include root by its folder's link)")
    endif()
  endforeach()
endforeach()

if(refusals GREATER 0)
  message(FATAL_ERROR "${refusals} include(s) refused (cmake/CheckIncludes.cmake)")
endif()
list(LENGTH files count)
message("${count} files checked: every include stays inside its library's folder or goes through an include root")
