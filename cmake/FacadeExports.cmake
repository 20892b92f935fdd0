# Writes the linker version script of the facade library (core/CMakeLists.txt):
# every global symbol of the core's own (namespace plenwick) defined in the
# archives given, `local: *` for the rest.
#   cmake -DNM=nm -DOUTPUT=file.map -DARCHIVES=a.a|b.a -DMEMBERS=*|x.o,y.o -P FacadeExports.cmake
# MEMBERS pairs with ARCHIVES: `*` for all of an archive's objects, or the
# objects (comma-separated) whose symbols count.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" archives "${ARCHIVES}")
string(REPLACE "|" ";" members "${MEMBERS}")
set(symbols "")
foreach(archive IN LISTS archives)
  list(POP_FRONT members wanted)
  execute_process(COMMAND ${NM} -A -P -g --defined-only ${archive}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not list ${archive}")
  endif()
  string(REPLACE "," ";" wanted "${wanted}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "lib.a[object.o]: symbol T value size"
    if(NOT line MATCHES "^[^[]*\\[([^]]+)\\]: ([^ ]+) ([A-Za-z])")
      continue()
    endif()
    set(object "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    if(NOT wanted STREQUAL "*" AND NOT object IN_LIST wanted)
      continue()
    endif()
    # The core's own (namespace plenwick, or a template over its types), not
    # the unwinder's hidden references nor the inline code of qpdf's and the
    # standard library's headers.
    if(symbol MATCHES "8plenwick" AND NOT symbol MATCHES "^DW\\.ref\\.")
      list(APPEND symbols "${symbol}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES symbols)
list(SORT symbols)
set(script "{\n  global:\n")
foreach(symbol IN LISTS symbols)
  string(APPEND script "    \"${symbol}\";\n")
endforeach()
string(APPEND script "  local: *;\n};\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} before)
endif()
if(NOT "${before}" STREQUAL "${script}")
  file(WRITE ${OUTPUT} "${script}")
else()
  file(TOUCH ${OUTPUT})
endif()
