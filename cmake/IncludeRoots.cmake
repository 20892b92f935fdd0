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
