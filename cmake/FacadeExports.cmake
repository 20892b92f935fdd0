# Makes the core as the application and the modules link it
# (core/CMakeLists.txt): one relocatable object holding every layer, in
# which only the facade's symbols stay global.
#
#   cmake -DCXX=c++ -DNM=nm -DOBJCOPY=objcopy -DOUTPUT=core.o -DEXPORTS=core.exports
#         -DWHOLE=a.a|b.a -DMEMBERS=*|x.o,y.o -DARCHIVES=c.a|d.a -P FacadeExports.cmake
#
# WHOLE: the archives that make up the facade, linked whole; MEMBERS pairs
# with WHOLE: `*` when every object of the archive is the facade's, else the
# objects (comma-separated) whose symbols are. ARCHIVES: the layers below,
# whose objects come in as the facade's code calls them.
#
# 1. The export list (EXPORTS): every global symbol of the core's own
#    (namespace plenwick, or a template over its types) that the facade's
#    objects define.
# 2. The object: the archives linked into one relocatable object; every
#    other symbol of the core's own that it defines (the planner, the
#    renderer, the readers) made local to it, so that a call past the facade
#    does not link, whether the object then goes into a program or a library.
#    Inline functions and template instances stay as they are: every user
#    may make its own.
# 3. For each symbol made local, a link warning naming the export list: a
#    program that calls it gets the warning beside the linker's "undefined
#    reference", so that a facade function defined outside the facade's
#    objects (a forgotten entry) says where it is missing.
cmake_minimum_required(VERSION 3.25)

# _list(VAR archive-or-object): nm's listing of the defined global symbols,
# in the file's own order, as "member|symbol|type" (member empty for an
# object); with DEMANGLE the names demangled.
function(_list var file)
  cmake_parse_arguments(L "DEMANGLE" "" "" ${ARGN})
  set(flags -A -P -g --defined-only --no-sort)
  if(L_DEMANGLE)
    list(APPEND flags -C)
  endif()
  execute_process(COMMAND ${NM} ${flags} ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not list ${file}")
  endif()
  # Semicolons and brackets in demangled names would split or group the list.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "[" "<bra>" listing "${listing}")
  string(REPLACE "]" "<ket>" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(${var} "${lines}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" whole "${WHOLE}")
string(REPLACE "|" ";" members "${MEMBERS}")
string(REPLACE "|" ";" archives "${ARCHIVES}")
get_filename_component(work "${OUTPUT}" DIRECTORY)
get_filename_component(stem "${OUTPUT}" NAME_WE)
set(work "${work}/${stem}.dir")
file(MAKE_DIRECTORY "${work}")

# 1. The export list.
set(exports "")
foreach(archive IN LISTS whole)
  list(POP_FRONT members wanted)
  _list(lines ${archive})
  string(REPLACE "," ";" wanted "${wanted}")
  foreach(line IN LISTS lines)
    # "lib.a[object.o]: symbol T value size", brackets written <bra> and <ket>
    if(NOT line MATCHES "^.*<bra>(.+)<ket>: ([^ ]+) ([A-Za-z])")
      continue()
    endif()
    set(object "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    if(NOT wanted STREQUAL "*" AND NOT object IN_LIST wanted)
      continue()
    endif()
    # The core's own, not the unwinder's hidden references nor the inline
    # code of qpdf's and the standard library's headers.
    if(symbol MATCHES "8plenwick" AND NOT symbol MATCHES "^DW\\.ref\\.")
      list(APPEND exports "${symbol}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES exports)
list(SORT exports)
foreach(symbol IN LISTS exports)
  set("exported:${symbol}" TRUE)
endforeach()
list(JOIN exports "\n" text)
set(text "# The core's facade: the symbols a program or library above the core may link (cmake/FacadeExports.cmake).\n${text}\n")
if(EXISTS "${EXPORTS}")
  file(READ "${EXPORTS}" before)
endif()
if(NOT "${before}" STREQUAL "${text}")
  file(WRITE "${EXPORTS}" "${text}")
endif()

# 2. One object of the facade's archives whole and what they call of the rest.
set(joined "${work}/joined.o")
execute_process(
  COMMAND ${CXX} -r -nostdlib -o ${joined} -Wl,--start-group -Wl,--whole-archive ${whole}
          -Wl,--no-whole-archive ${archives} -Wl,--end-group
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not join the core's archives into ${joined}")
endif()
_list(mangled ${joined})
_list(demangled ${joined} DEMANGLE)
list(LENGTH mangled count)
list(LENGTH demangled count2)
if(NOT count EQUAL count2)
  message(FATAL_ERROR "${NM} listed ${joined} differently demangled")
endif()
set(hidden "")
set(warnings "")
set(message_tail "is the core's own, not its facade's: it is not in the facade's export list, ${EXPORTS}")
string(APPEND message_tail " (cmake/FacadeExports.cmake: what pw_api, pw_model, pw_samples and the plan's value types define;")
string(APPEND message_tail " fence: above the core, code links the facade alone)")
math(EXPR last "${count} - 1")
if(count GREATER 0)
  foreach(i RANGE ${last})
    list(GET mangled ${i} line)
    # "object.o: symbol T value size"; strong definitions only (T, D, R, B, …):
    # weak ones are inline functions and template instances.
    if(NOT line MATCHES ": ([^ ]+) ([A-Z]) ")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 MATCHES "^[WV]$")
      continue()
    endif()
    if(NOT symbol MATCHES "8plenwick" OR symbol MATCHES "^DW\\.ref\\." OR DEFINED "exported:${symbol}")
      continue()
    endif()
    list(GET demangled ${i} name)
    string(REGEX REPLACE "^[^:]*: (.*) [A-Za-z] [0-9a-f]*( [0-9a-f]*)?$" "\\1" name "${name}")
    string(REPLACE "<bra>" "[" name "${name}")
    string(REPLACE "<ket>" "]" name "${name}")
    string(REPLACE "\\" "\\\\" name "${name}")
    string(REPLACE "\"" "\\\"" name "${name}")
    list(APPEND hidden "${symbol}")
    string(APPEND warnings "  .section .gnu.warning.${symbol},\"\",@progbits\n  .string \"${name} ${message_tail}\"\n")
  endforeach()
endif()
list(JOIN hidden "\n" text)
file(WRITE "${work}/hidden.txt" "${text}\n")
set(local "${work}/local.o")
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${work}/hidden.txt ${joined} ${local} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJCOPY} could not make the core's own symbols local in ${joined}")
endif()

# 3. The warnings, joined to the object.
string(APPEND warnings "  .section .note.GNU-stack,\"\",@progbits\n")
file(WRITE "${work}/warnings.s" "${warnings}")
execute_process(COMMAND ${CXX} -c -x assembler ${work}/warnings.s -o ${work}/warnings.o RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not assemble the core's link warnings (${work}/warnings.s)")
endif()
execute_process(COMMAND ${CXX} -r -nostdlib -o ${OUTPUT} ${local} ${work}/warnings.o RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not make ${OUTPUT}")
endif()
file(REMOVE ${joined} ${local})
