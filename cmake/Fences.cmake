# The link fences: what may link what, checked once every target exists.
#
# plenwick_fence_the_core(CORE_DIR dir LAYERS lib... FACADE target ABOVE dir...
#                         [TEST_SUPPORT lib...])
# registers the check to run at the very end of the configure (deferred to
# the end of the top directory), so that a link or an include directory
# added anywhere after the libraries were made is seen too:
#
# - core layers: each library in LAYERS (lowest first) links only libraries
#   listed before it; every other library made under CORE_DIR links none of
#   them (test support lies below the layers); no target of the core links
#   the FACADE, which lies above them all;
# - above the core: every target made under an ABOVE folder (walked through
#   its subfolders) links, of the targets made under CORE_DIR, the FACADE
#   alone (and the TEST_SUPPORT libraries, which the core's tests share and
#   which, as every core library outside the layers, link no layer),
#   compiles no source of CORE_DIR, and has no include directory or
#   compile option reaching into CORE_DIR or into a core library's include
#   root;
# - everywhere: a link is read through $<BUILD_INTERFACE:…>,
#   $<BUILD_LOCAL_INTERFACE:…> and $<LINK_ONLY:…>; any other generator
#   expression naming a core library is refused, and so is a core library
#   named by its file (-lpw_x, …/libpw_x.a).
#
# Each refusal names the target, what it links or sees, and the rule.
include_guard(GLOBAL)

function(plenwick_fence_the_core)
  cmake_parse_arguments(F "" "CORE_DIR;FACADE" "LAYERS;ABOVE;TEST_SUPPORT" ${ARGN})
  # A deferred call reads its arguments when it runs: the values go in now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL plenwick_check_fences
                 [[${F_CORE_DIR}]] [[${F_FACADE}]] [[${F_LAYERS}]] [[${F_ABOVE}]] [[${F_TEST_SUPPORT}]])")
endfunction()

# plenwick_targets_under(VAR dir...): the build-system targets made in each
# folder and all its subfolders.
function(plenwick_targets_under var)
  set(all "")
  set(dirs ${ARGN})
  while(dirs)
    list(POP_FRONT dirs dir)
    if(NOT EXISTS ${dir}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND all ${targets})
    list(APPEND dirs ${subdirs})
  endwhile()
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# _plenwick_regex(VAR text): the text as a regular expression matching itself.
function(_plenwick_regex var text)
  string(REGEX REPLACE "([][+.*?^$()|\\])" "\\\\\\1" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# _plenwick_fence_links(VAR target known...): the targets among `known` that
# `target` links (LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES), wrappers
# removed. Stops the configure on a generator expression or a file name that
# names one of them.
function(_plenwick_fence_links var target)
  set(known ${ARGN})
  get_target_property(type ${target} TYPE)
  set(entries "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND entries ${direct})
    endif()
  endif()
  get_target_property(public ${target} INTERFACE_LINK_LIBRARIES)
  if(public)
    list(APPEND entries ${public})
  endif()
  set(found "")
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^::@")  # the folder markers of a link made elsewhere
      continue()
    endif()
    while(entry MATCHES "^\\$<(BUILD_INTERFACE|BUILD_LOCAL_INTERFACE|LINK_ONLY):(.*)>$")
      set(entry "${CMAKE_MATCH_2}")
    endwhile()
    if(entry IN_LIST known)
      list(APPEND found ${entry})
      continue()
    endif()
    foreach(lib IN LISTS known)
      _plenwick_regex(name "${lib}")
      if(entry MATCHES "\\$<" AND entry MATCHES "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)")
        message(FATAL_ERROR "${target} links ${entry}: a generator expression naming the core library ${lib} "
                            "(fence: links are written plainly, so that the fences can read them)")
      endif()
      if(entry MATCHES "^-l${name}$" OR entry MATCHES "(^|/)lib${name}\\.(a|so)$")
        message(FATAL_ERROR "${target} links ${entry}: the core library ${lib} named by its file "
                            "(fence: core libraries are linked by their target names)")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# _plenwick_fence_reach(target core_dir roots_dir above core_targets...):
# stops the configure when the target's include directories (above the core,
# also its compile options and sources) reach into the core's folder or name
# the include root of another core library.
function(_plenwick_fence_reach target core_dir roots_dir above)
  set(core_targets ${ARGN})
  _plenwick_regex(core_re "${core_dir}")
  _plenwick_regex(roots_dir "${roots_dir}")
  get_target_property(type ${target} TYPE)
  set(kinds INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND kinds INCLUDE_DIRECTORIES)
  endif()
  if(above)
    set(why "(fence: above the core, nothing reaches into its folder: its headers come "
            "through the facade's include roots, its code through the facade library)")
    list(APPEND kinds INTERFACE_COMPILE_OPTIONS)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND kinds COMPILE_OPTIONS SOURCES)
    endif()
  else()
    set(why "(fence: each library sees its own include root and those its links bring)")
  endif()
  string(JOIN "" why ${why})
  foreach(kind IN LISTS kinds)
    get_target_property(values ${target} ${kind})
    if(NOT values)
      continue()
    endif()
    foreach(value IN LISTS values)
      if(kind STREQUAL "SOURCES" AND NOT IS_ABSOLUTE "${value}")
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(value "${source_dir}/${value}")
      endif()
      if(value MATCHES "^\\$<INSTALL_INTERFACE:")
        continue()
      endif()
      if("${value}" MATCHES "${core_re}(/|>|$)")
        message(FATAL_ERROR "${target} (${kind}) reaches into ${core_dir}: ${value} ${why}")
      endif()
      foreach(lib IN LISTS core_targets)
        if(NOT lib STREQUAL target AND "${value}" MATCHES "${roots_dir}/${lib}(/|>|$)")
          message(FATAL_ERROR "${target} (${kind}) names the include root of ${lib}: ${value} "
                              "(fence: a library sees another's headers by linking it)")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

function(plenwick_check_fences core_dir facade layers above test_support)
  get_filename_component(core_dir "${core_dir}" ABSOLUTE)
  set(roots_raw "${CMAKE_BINARY_DIR}/include-roots")
  plenwick_targets_under(core_targets ${core_dir})
  if(NOT facade IN_LIST core_targets)
    list(APPEND core_targets ${facade})
  endif()
  set(libraries STATIC_LIBRARY SHARED_LIBRARY MODULE_LIBRARY OBJECT_LIBRARY INTERFACE_LIBRARY)

  # The core: one way down, in the layers' order.
  set(below "")
  foreach(lib IN LISTS layers)
    if(NOT TARGET ${lib})
      continue()
    endif()
    _plenwick_fence_links(links ${lib} ${core_targets})
    foreach(link IN LISTS links)
      if(link STREQUAL facade)
        message(FATAL_ERROR "${lib} links ${link}, the core's facade library, which lies above every layer "
                            "(fence: layer order, PW_CORE_LAYERS)")
      elseif(link IN_LIST layers AND NOT link IN_LIST below)
        message(FATAL_ERROR "${lib} links ${link}, which is not below it in PW_CORE_LAYERS "
                            "(fence: layer order, core/CMakeLists.txt)")
      endif()
    endforeach()
    list(APPEND below ${lib})
  endforeach()
  foreach(target IN LISTS core_targets)
    get_target_property(type ${target} TYPE)
    if(target STREQUAL facade OR target IN_LIST layers OR NOT type IN_LIST libraries)
      continue()
    endif()
    _plenwick_fence_links(links ${target} ${layers} ${facade})
    if(links)
      list(JOIN links ", " links)
      message(FATAL_ERROR "${target} links ${links} but is not in PW_CORE_LAYERS "
                          "(fence: layer order; a core library that links a layer takes its place in the list)")
    endif()
  endforeach()
  foreach(target IN LISTS core_targets)
    if(NOT target STREQUAL facade)
      _plenwick_fence_reach(${target} ${core_dir} ${roots_raw} FALSE ${core_targets})
    endif()
  endforeach()

  # Above the core: the facade alone.
  plenwick_targets_under(above_targets ${above})
  set(workers ${core_targets})
  list(REMOVE_ITEM workers ${facade} ${test_support})
  foreach(target IN LISTS above_targets)
    _plenwick_fence_links(links ${target} ${workers})
    if(links)
      list(JOIN links ", " links)
      get_target_property(dir ${target} SOURCE_DIR)
      file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${dir})
      message(FATAL_ERROR "${target} (${dir}) links ${links} "
                          "(fence: above the core, targets link the bundle library through ${facade} only)")
    endif()
    _plenwick_fence_reach(${target} ${core_dir} ${roots_raw} TRUE ${workers})
  endforeach()
endfunction()
