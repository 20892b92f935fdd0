# The run paths of what the build makes (RUNPATH or RPATH): an empty entry
# is the folder the program is started from, and a relative one is relative
# to it, so a library planted there would be loaded. Neither may appear,
# built or installed; the programs here link every library of ours into
# themselves and need no run path at all.
#
# plenwick_add_run_path_test(): registers the test RunPaths.NoEmptyOrRelativeEntry
# over every program and shared library of the tree (those built by default),
# once every target exists (deferred to the end of the top folder).
#
# As a script: cmake -DREADELF=readelf -DLIST=file -P RunPaths.cmake checks
# the files LIST names, one a line.
if(CMAKE_SCRIPT_MODE_FILE)
  file(STRINGS "${LIST}" files)
  set(checked 0)
  set(bad "")
  foreach(file IN LISTS files)
    if(NOT EXISTS "${file}")
      continue()
    endif()
    execute_process(COMMAND ${READELF} -d "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${READELF} could not read ${file}")
    endif()
    math(EXPR checked "${checked} + 1")
    string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*\\[[^]\n]*\\]" paths "${dynamic}")
    foreach(path IN LISTS paths)
      string(REGEX REPLACE "^.*\\[(.*)\\]$" "\\1" entries "${path}")
      # Each entry, empty ones too: "a::b" and ":a" hold an empty entry.
      string(REPLACE ":" ";" entries "${entries}")
      set(entries "<${entries}>")
      string(REPLACE ";" ">;<" entries "${entries}")
      foreach(entry IN LISTS entries)
        string(REGEX REPLACE "^<(.*)>$" "\\1" entry "${entry}")
        if(NOT entry MATCHES "^(/|\\$ORIGIN(/|$)|\\$\\{ORIGIN\\}(/|$))")
          list(APPEND bad "${file}: ${path}: entry '${entry}'")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(checked EQUAL 0)
    message(FATAL_ERROR "No program built yet to check (${LIST})")
  endif()
  if(bad)
    list(JOIN bad "\n  " bad)
    message(FATAL_ERROR "Run path entries that are empty or relative (the folder a program is started "
                        "from would be searched for its libraries):\n  ${bad}")
  endif()
  message(STATUS "${checked} programs and libraries checked: no empty or relative run path entry")
  return()
endif()

include_guard(GLOBAL)

function(plenwick_add_run_path_test)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _plenwick_add_run_path_test)
endfunction()

function(_plenwick_add_run_path_test)
  set(lines "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT excluded)
        string(APPEND lines "$<TARGET_FILE:${target}>\n")
      endif()
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/run-path-files.txt CONTENT "${lines}")
  add_test(NAME RunPaths.NoEmptyOrRelativeEntry
           COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DLIST=${CMAKE_BINARY_DIR}/run-path-files.txt
                   -P ${PROJECT_SOURCE_DIR}/cmake/RunPaths.cmake)
endfunction()
