# Include roots that hold only what a target may see.
#
# The sources stay where they are; each library gets a folder of its own in
# the build tree (include-roots/<target>) holding links to its own source
# folders or headers, named as the code includes them ("pdf/scan/…"). A
# library's root is its PUBLIC include directory, so a library sees its own
# root and the roots of the libraries it links PUBLIC (those its headers
# need), never the whole source tree: an include upward, or past a library
# linked privately, does not compile.
#
# plenwick_include_root(TARGET BASE PATH...): links BASE/PATH as <root>/PATH
# for each PATH (a folder or a file) and makes <root> TARGET's PUBLIC (for an
# interface library INTERFACE) include directory. Folders other libraries own
# inside a PATH are not hidden: name the files instead.
set(_PLENWICK_INCLUDE_ROOTS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(plenwick_include_root target base)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${root})
  foreach(path ${ARGN})
    if(NOT EXISTS ${base}/${path})
      message(FATAL_ERROR "plenwick_include_root(${target}): ${base}/${path} does not exist")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${base}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# plenwick_headers(VAR BASE FOLDER): the headers directly in BASE/FOLDER, as
# paths relative to BASE (for a folder whose subfolders other libraries own).
function(plenwick_headers var base folder)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${base} ${base}/${folder}/*.h)
  set(${var} ${headers} PARENT_SCOPE)
endfunction()

# plenwick_refuse_headers(TARGET BASE FOLDER MESSAGE): for headers that lie in
# a folder every compile searches (the system's /usr/include): a folder
# searched first by TARGET and all that link it, holding for each header in
# BASE/FOLDER one of the same name that stops the compile, naming the header
# and MESSAGE.
function(plenwick_refuse_headers target base folder message)
  set(root ${CMAKE_BINARY_DIR}/include-roots/refused-by-${target})
  file(GLOB_RECURSE headers RELATIVE ${base} ${base}/${folder}/*)
  if(NOT headers)
    message(FATAL_ERROR "plenwick_refuse_headers(${target}): no headers in ${base}/${folder}")
  endif()
  foreach(header ${headers})
    file(CONFIGURE OUTPUT ${root}/${header} CONTENT "#error <${header}>: ${message}\n" @ONLY)
  endforeach()
  target_include_directories(${target} BEFORE PUBLIC ${root})
endfunction()

# plenwick_fence_includes(CORE_DIR dir FACADE target [TEST_SUPPORT lib...]
#                         AREAS dir... [SHARED_SOURCES file...] [WHOLE_TREE]): the include
# fence above the core, checked at build time. Once the whole tree is
# configured (deferred to the end of the top directory, so that a target or
# an include folder added later is seen), every target made under an AREAS
# folder waits for one build step, which runs cmake/CheckIncludes.cmake over
# the tree's sources and over those targets' compile commands
# (compile_commands.json): their include folders may not reach into CORE_DIR
# or name the include root of a core library other than those FACADE (and
# TEST_SUPPORT) hand on; their sources lie in their own area (or are one of
# SHARED_SOURCES); and each include of ours, followed through the search
# folders and real paths as the compiler follows it, finds the core's
# headers through those roots alone. With WHOLE_TREE the same step checks
# every source of the tree at the source too (CheckIncludes.cmake run over
# ROOT alone). A refusal stops the build, naming the rule; the step runs
# again when a file it read changes.
function(plenwick_fence_includes)
  cmake_parse_arguments(F "WHOLE_TREE" "CORE_DIR;FACADE" "TEST_SUPPORT;AREAS;SHARED_SOURCES;ENGINE_FOLDERS" ${ARGN})
  if(NOT CMAKE_EXPORT_COMPILE_COMMANDS)
    message(FATAL_ERROR "plenwick_fence_includes reads compile_commands.json: set CMAKE_EXPORT_COMPILE_COMMANDS")
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _plenwick_fence_includes
                 [[${F_CORE_DIR}]] [[${F_FACADE}]] [[${F_TEST_SUPPORT}]] [[${F_AREAS}]] [[${F_SHARED_SOURCES}]]
                 [[${F_ENGINE_FOLDERS}]] ${F_WHOLE_TREE})")
endfunction()

function(_plenwick_fence_includes core_dir facade test_support areas shared_sources engine_folders whole_tree)
  include(${_PLENWICK_INCLUDE_ROOTS_DIR}/Fences.cmake)  # plenwick_targets_under
  get_filename_component(core_dir "${core_dir}" ABSOLUTE)
  plenwick_targets_under(core_targets ${core_dir})
  set(legit "")
  foreach(lib ${facade} ${test_support})
    if(TARGET ${lib})
      list(APPEND legit "$<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>")
    endif()
  endforeach()
  set(area_binaries "")
  set(above "")
  foreach(area IN LISTS areas)
    get_directory_property(binary DIRECTORY ${area} BINARY_DIR)
    list(APPEND area_binaries ${binary})
    plenwick_targets_under(targets ${area})
    list(APPEND above ${targets})
  endforeach()
  set(dir ${CMAKE_BINARY_DIR}/include-fence)
  string(JOIN "\n" config
    "set(ROOT [[${CMAKE_SOURCE_DIR}]])"
    "set(BUILD [[${CMAKE_BINARY_DIR}]])"
    "set(CORE [[${core_dir}]])"
    "set(CORE_TARGETS [[${core_targets}]])"
    "set(LEGIT [[${legit}]])"
    "set(AREAS [[${areas}]])"
    "set(AREA_BINARIES [[${area_binaries}]])"
    "set(SHARED_SOURCES [[${shared_sources}]])"
    "set(ENGINE_FOLDERS [[${engine_folders}]])"
    "set(BUILTIN [[${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}]])"
    "set(COMPILE_COMMANDS [[${CMAKE_BINARY_DIR}/compile_commands.json]])"
    "set(TREE ${whole_tree})"
    "set(STAMP [[${dir}/checked.stamp]])"
    "set(DEPFILE [[${dir}/checked.d]])\n")
  file(GENERATE OUTPUT ${dir}/config.cmake CONTENT "${config}")
  set(script ${_PLENWICK_INCLUDE_ROOTS_DIR}/CheckIncludes.cmake)
  add_custom_command(OUTPUT ${dir}/checked.stamp
    COMMAND ${CMAKE_COMMAND} -DCONFIG=${dir}/config.cmake -P ${script}
    DEPENDS ${script} ${dir}/config.cmake ${CMAKE_BINARY_DIR}/compile_commands.json
    DEPFILE ${dir}/checked.d
    COMMENT "Checking the includes above the core (cmake/CheckIncludes.cmake)"
    VERBATIM)
  add_custom_target(plenwick_include_fence DEPENDS ${dir}/checked.stamp)
  foreach(target IN LISTS above)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${target} plenwick_include_fence)
    endif()
  endforeach()
endfunction()
