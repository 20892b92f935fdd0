# The symbol fence: what the code above the core calls, read from its objects
# (registered by plenwick_check_fences, cmake/Fences.cmake). How a program is
# linked does not matter: a call is refused by what an object of the
# application or a module leaves for the linker to find.
#
# MODE=lists, once per build of the core:
#   cmake -DMODE=lists -DNM=gcc-nm -DDIR=<folder> -DCORE=a.a|b.a
#         -DFACADE=api.a|model.a|plan.a:IndexLayout.cpp.o,Warning.cpp.o -DENGINES=qpdf=libqpdf.so|…
#         -DSTAMP=<file> -P CheckSymbols.cmake
# writes DIR/hidden.symbols, every global symbol of the core's own (namespace
# plenwick, or a template over its types) that a core library (CORE)
# defines and the facade's archives or objects (FACADE: an archive whole, or
# archive:member,member) do not; and DIR/engine-<name>.symbols, every
# symbol an engine's library defines (its dynamic symbols, weak ones left
# out: those are inline code of the standard library's headers). A file is
# rewritten only when it changes, so that the checks run again only then.
#
# MODE=check, for each target above the core:
#   cmake -DMODE=check -DNM=gcc-nm -DDIR=<folder> -DTARGET=name -DWHERE=app/shell
#         -DOBJECTS=<file listing the objects> -DKEPT=<where the facade is named> -DSTAMP=<file>
#         -P CheckSymbols.cmake
# reads the undefined symbols of the target's objects (gcc-nm reads the
# link-time optimiser's objects too) and refuses every one that is in
# hidden.symbols (the core's own, past its facade) or in an engine's list
# (qpdf or poppler called above the core). Each refusal names the object,
# the symbol (demangled), the rule and KEPT; on success STAMP is touched.
cmake_minimum_required(VERSION 3.25)

# _defined(VAR files...): the global symbols the files define, one
# "file[member]: symbol T" each.
function(_defined var)
  execute_process(COMMAND ${NM} -A -P -g --defined-only --no-sort ${ARGN}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "${NM} could not list ${ARGN}: ${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]*: [^ \n]+ [A-TV-Z]" lines "${listing}")
  set(${var} "${lines}" PARENT_SCOPE)
endfunction()

# _write_if_changed(file text)
function(_write_if_changed file text)
  set(before "")
  if(EXISTS "${file}")
    file(READ "${file}" before)
  endif()
  if(NOT before STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()

if(MODE STREQUAL "lists")
  file(MAKE_DIRECTORY "${DIR}")
  # The facade's symbols.
  string(REPLACE "|" ";" facade "${FACADE}")
  foreach(entry IN LISTS facade)
    set(members "*")
    if(entry MATCHES "^(.*):([^/:]+)$")
      set(entry "${CMAKE_MATCH_1}")
      string(REPLACE "," ";" members "${CMAKE_MATCH_2}")
    endif()
    _defined(lines "${entry}")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "^(.*): ([^ ]+) .$" line "${line}")
      set(symbol "${CMAKE_MATCH_2}")
      if(NOT members STREQUAL "*")
        string(REGEX MATCH "\\[([^]]*)\\]$" member "${CMAKE_MATCH_1}")
        if(NOT CMAKE_MATCH_1 IN_LIST members)
          continue()
        endif()
      endif()
      set("facade:${symbol}" TRUE)
    endforeach()
  endforeach()
  # The core's own that the facade does not define.
  string(REPLACE "|" ";" core "${CORE}")
  _defined(lines ${core})
  set(hidden "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.*: ([^ ]+) .$" "\\1" symbol "${line}")
    if(symbol MATCHES "8plenwick" AND NOT symbol MATCHES "^DW\\.ref\\." AND NOT DEFINED "facade:${symbol}")
      list(APPEND hidden "${symbol}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES hidden)
  list(SORT hidden)
  list(JOIN hidden "\n" text)
  _write_if_changed("${DIR}/hidden.symbols" "${text}\n")
  # The engines' symbols.
  string(REPLACE "|" ";" engines "${ENGINES}")
  foreach(engine IN LISTS engines)
    string(REGEX MATCH "^([^=]*)=(.*)$" engine "${engine}")
    set(name "${CMAKE_MATCH_1}")
    string(REPLACE "," ";" files "${CMAKE_MATCH_2}")
    set(symbols "")
    foreach(library IN LISTS files)
      execute_process(COMMAND ${NM} -D -P --defined-only ${library}
                      OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${NM} could not list ${library}")
      endif()
      # "symbol T value size" or "symbol@@VERSION T …": strong ones only.
      string(REGEX MATCHALL "(^|\n)[^ \n@]+(@[^ \n]*)? [A-TX-Z]" found "${listing}")
      list(TRANSFORM found REPLACE "^\n?([^ @]+).*$" "\\1")
      list(APPEND symbols ${found})
    endforeach()
    list(REMOVE_DUPLICATES symbols)
    list(SORT symbols)
    list(JOIN symbols "\n" text)
    _write_if_changed("${DIR}/engine-${name}.symbols" "${text}\n")
  endforeach()
  file(TOUCH "${STAMP}")
  return()
endif()

if(NOT MODE STREQUAL "check")
  message(FATAL_ERROR "usage: cmake -DMODE=lists|check … -P CheckSymbols.cmake")
endif()

# What the objects leave undefined.
file(STRINGS "${OBJECTS}" objects)
if(STAMP)
  file(REMOVE "${STAMP}")
endif()
set(undefined "")
if(objects)
  execute_process(COMMAND ${NM} -A -P -u ${objects} OUTPUT_VARIABLE undefined RESULT_VARIABLE failed
                  ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "${NM} could not read the objects of ${TARGET}: ${errors}")
  endif()
endif()
# "object.o: symbol U": the symbols alone, once each, for grep to match.
string(REGEX REPLACE "[^\n]*: ([^ \n]+) [Uw][^\n]*" "\\1" names "${undefined}")
string(REPLACE ";" "\\;" names "${names}")
string(REPLACE "\n" ";" names "${names}")
list(REMOVE_DUPLICATES names)
list(REMOVE_ITEM names "")
list(JOIN names "\n" text)
set(wanted "${STAMP}.wanted")
file(WRITE "${wanted}" "${text}\n")

# Each list matched against them at once (grep -F -x: whole lines, no patterns).
set(lists "")
if(names)
  file(GLOB lists "${DIR}/hidden.symbols" "${DIR}/engine-*.symbols")
endif()
set(refusals 0)
set(engine_rule "(fence: the PDF engines are the core's PDF layers' alone; above the core, PDFs are read through the facade)")
set(facade_rule "(fence: above the core, code calls the facade alone: what the libraries and sources ${KEPT} names define)")
foreach(list IN LISTS lists)
  execute_process(COMMAND grep -F -x -f "${wanted}" "${list}" OUTPUT_VARIABLE hits RESULT_VARIABLE status)
  if(status GREATER 1)
    message(FATAL_ERROR "grep could not read ${list}")
  endif()
  string(REPLACE ";" "\\;" hits "${hits}")
  string(REPLACE "\n" ";" hits "${hits}")
  list(REMOVE_ITEM hits "")
  get_filename_component(kind "${list}" NAME_WE)
  foreach(symbol IN LISTS hits)
    # Which objects call it, and its name as written.
    string(REGEX REPLACE "([][+.*?^$()|\\])" "\\\\\\1" pattern "${symbol}")
    string(REGEX MATCHALL "[^\n]*: ${pattern} [Uw]" callers "${undefined}")
    list(TRANSFORM callers REPLACE ": .*$" "")
    list(TRANSFORM callers REPLACE "^.*/" "")
    list(REMOVE_DUPLICATES callers)
    list(JOIN callers ", " callers)
    execute_process(COMMAND c++filt "${symbol}" OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(name STREQUAL "")
      set(name "${symbol}")
    endif()
    if(kind STREQUAL "hidden")
      message("${TARGET} (${WHERE}): ${callers} calls ${name}, the core's own, not its facade's ${facade_rule}")
    else()
      string(REGEX REPLACE "^engine-" "" engine "${kind}")
      message("${TARGET} (${WHERE}): ${callers} calls ${name}, ${engine}'s ${engine_rule}")
    endif()
    math(EXPR refusals "${refusals} + 1")
  endforeach()
endforeach()
file(REMOVE "${wanted}")
if(refusals GREATER 0)
  message(FATAL_ERROR "${refusals} call(s) past the facade refused (cmake/CheckSymbols.cmake)")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
