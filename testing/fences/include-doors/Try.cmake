# Configures and builds the small tree with one side door (CASE) in a folder
# of its own, printing what both steps print; the test reads the output.
#   cmake -DCASE=… -DBINARY=<folder> -DGENERATOR=… -DCXX=<compiler> [-DSOURCE=<tree>] -P Try.cmake
# SOURCE: the tree, this folder's unless given (symbol-doors/ uses it too).
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE)
  set(SOURCE ${CMAKE_CURRENT_LIST_DIR})
endif()
file(REMOVE_RECURSE "${BINARY}")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX} -DCASE=${CASE}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(failed)
  message(FATAL_ERROR "the configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(failed)
  message(FATAL_ERROR "the build failed")
endif()
message("built")
