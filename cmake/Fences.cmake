# The link fences: what may link what, checked once every target exists.
#
# plenwick_fence_the_core(CORE_DIR dir LAYERS lib... FACADE target ABOVE dir...
#                         [TEST_SUPPORT lib...] [ENGINES name... PDF_LAYERS lib...])
# registers the check to run at the very end of the configure (deferred to
# the end of the top directory), so that a link or an include directory
# added anywhere after the libraries were made is seen too.
#
# Every rule is checked on what a target reaches: its links, their links and
# so on (the resolved link closure), through any target wherever it was made
# (an INTERFACE bridge, an ALIAS, an IMPORTED library, which is read by its
# files), through generator expressions and through link options; file
# paths are normalised. The closure stops at the FACADE (what lies behind it
# is the core's business) and, for a test, at the TEST_SUPPORT libraries.
#
# - core layers: each library in LAYERS (lowest first) reaches only
#   libraries listed before it; every other library made under CORE_DIR
#   reaches none of them (test support lies below the layers); no target of
#   the core reaches the FACADE, which lies above them all, nor anything made
#   under an ABOVE folder (the application, the modules);
# - above the core: every target made under an ABOVE folder (walked through
#   its subfolders) reaches, of the targets made under CORE_DIR, the FACADE
#   alone (and, a test, the TEST_SUPPORT libraries), compiles no source of
#   CORE_DIR, and has no include directory or compile option reaching into
#   CORE_DIR or into a core library's include root;
# - test support: linked by tests alone (targets marked PLENWICK_TEST, as
#   plenwick_add_test marks them);
# - the ENGINES (library names: qpdf for libqpdf.so, poppler for
#   libpoppler*.so, -lqpdf, …) are reached only by the PDF_LAYERS, the
#   core's tests and its test support: never above the core, never by the
#   core's other layers;
# - everywhere: a core library is linked by its target name; named by its
#   file (-lpw_x, …/libpw_x.a, an IMPORTED library or a link option naming
#   it, anything in the core's folders), or in a generator expression other
#   than $<BUILD_INTERFACE:…>, $<BUILD_LOCAL_INTERFACE:…> and $<LINK_ONLY:…>,
#   it is refused.
#
# Each refusal names the target, what it reaches (and through what), and
# the rule.
include_guard(GLOBAL)
set(_PLENWICK_FENCES_DIR ${CMAKE_CURRENT_LIST_DIR})

function(plenwick_fence_the_core)
  cmake_parse_arguments(F "" "CORE_DIR;FACADE;FACADE_KEPT"
                        "LAYERS;ABOVE;TEST_SUPPORT;ENGINES;PDF_LAYERS;FACADE_PARTS;ENGINE_LIBRARIES" ${ARGN})
  # A deferred call reads its arguments when it runs: the values go in now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL plenwick_check_fences
                 [[${F_CORE_DIR}]] [[${F_FACADE}]] [[${F_LAYERS}]] [[${F_ABOVE}]] [[${F_TEST_SUPPORT}]]
                 [[${F_ENGINES}]] [[${F_PDF_LAYERS}]] [[${F_FACADE_PARTS}]] [[${F_FACADE_KEPT}]]
                 [[${F_ENGINE_LIBRARIES}]])")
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

# _plenwick_link_items(VAR target): what the target itself names to link:
# LINK_LIBRARIES (not for an interface library), INTERFACE_LINK_LIBRARIES,
# the link options and, for an IMPORTED target, its files and the libraries
# its files need. Options come as "option:TEXT", the rest as is.
function(_plenwick_link_items var target)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  set(properties INTERFACE_LINK_LIBRARIES)
  set(options INTERFACE_LINK_OPTIONS)
  if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
    list(APPEND properties LINK_LIBRARIES)
    list(APPEND options LINK_OPTIONS LINK_FLAGS)
  endif()
  if(imported)
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    set(suffixes "")
    if(configs)
      foreach(config IN LISTS configs)
        string(TOUPPER "${config}" config)
        list(APPEND suffixes "_${config}")
      endforeach()
    endif()
    foreach(suffix "" ${suffixes})
      list(APPEND properties IMPORTED_LOCATION${suffix} IMPORTED_IMPLIB${suffix} IMPORTED_OBJECTS${suffix}
           IMPORTED_LINK_INTERFACE_LIBRARIES${suffix} IMPORTED_LINK_DEPENDENT_LIBRARIES${suffix})
      list(APPEND options IMPORTED_LIBNAME${suffix})
    endforeach()
  endif()
  set(items "")
  foreach(property IN LISTS properties)
    get_target_property(values ${target} ${property})
    if(values)
      list(APPEND items ${values})
    endif()
  endforeach()
  # What the target's folder adds to every link made in it: the standard
  # libraries and the linker flags (each configuration's too), as
  # "variable:NAME:word".
  if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
    get_target_property(dir ${target} SOURCE_DIR)
    set(variables CMAKE_CXX_STANDARD_LIBRARIES CMAKE_C_STANDARD_LIBRARIES)
    foreach(kind EXE SHARED MODULE STATIC)
      foreach(config "" _DEBUG _RELEASE _RELWITHDEBINFO _MINSIZEREL)
        list(APPEND variables CMAKE_${kind}_LINKER_FLAGS${config})
      endforeach()
    endforeach()
    foreach(variable IN LISTS variables)
      get_directory_property(value DIRECTORY ${dir} DEFINITION ${variable})
      separate_arguments(value UNIX_COMMAND "${value}")
      foreach(word IN LISTS value)
        list(APPEND items "variable:${variable}:${word}")
      endforeach()
    endforeach()
  endif()
  foreach(property IN LISTS options)
    get_target_property(values ${target} ${property})
    if(NOT values)
      continue()
    endif()
    if(property STREQUAL "LINK_FLAGS")
      separate_arguments(values UNIX_COMMAND "${values}")
    elseif(property MATCHES "^IMPORTED_LIBNAME")
      list(TRANSFORM values PREPEND "-l")
    endif()
    foreach(value IN LISTS values)
      list(APPEND items "option:${value}")
    endforeach()
  endforeach()
  set(${var} "${items}" PARENT_SCOPE)
endfunction()

# _plenwick_split(VAR item): the parts of one link item that may name a
# target or a file: a plain item as it is; a generator expression's words
# (conditions and all: whatever it may expand to); a link option's words
# (LINKER:, SHELL:, -Wl, and -Xlinker lists split), with -l and -l: kept.
function(_plenwick_split var item)
  set(option FALSE)
  if(item MATCHES "^option:(.*)$")
    set(item "${CMAKE_MATCH_1}")
    set(option TRUE)
  elseif(item MATCHES "^-")  # a flag among the libraries
    set(option TRUE)
  endif()
  if(NOT option AND NOT item MATCHES "\\$<")
    set(${var} "${item}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "$<" ";" item "${item}")
  string(REGEX REPLACE "[>,]" ";" item "${item}")
  if(option)
    string(REGEX REPLACE "(LINKER|SHELL):" ";" item "${item}")
    string(REGEX REPLACE "[ \t=]" ";" item "${item}")
  endif()
  set(parts "")
  foreach(part IN LISTS item)
    # A generator expression's name before its colon ("CONFIG:", ":" left
    # by a closed condition), but not a target's "::".
    while(part MATCHES "^[A-Za-z0-9_]*:([^:].*)$")
      set(part "${CMAKE_MATCH_1}")
    endwhile()
    if(part MATCHES "^-Wl$|^-Xlinker$|^$")
      continue()
    endif()
    list(APPEND parts "${part}")
  endforeach()
  set(${var} "${parts}" PARENT_SCOPE)
endfunction()

# plenwick_link_closure(PREFIX target [STOP target...]):
# walks everything the target reaches. Sets PREFIX_TARGETS (the targets
# reached, aliases resolved), PREFIX_FILES (files and -l names reached,
# paths normalised against the folder of the target naming them) and, for
# each target or file X reached, PREFIX_VIA_X: the way there ("a -> b -> X",
# or X itself when the target names it directly), and PREFIX_GENEX_X: the
# generator expression that named X, if one did. The STOP targets are
# reached but not walked through.
function(plenwick_link_closure prefix root)
  cmake_parse_arguments(C "" "" "STOP" ${ARGN})
  set(reached "")
  set(files "")
  set(queue "${root}")
  set(via_${root} "")
  while(queue)
    list(POP_FRONT queue target)
    _plenwick_link_items(items ${target})
    get_target_property(base ${target} SOURCE_DIR)
    if(NOT base)
      get_directory_property(base DIRECTORY ${CMAKE_SOURCE_DIR} SOURCE_DIR)
    endif()
    set(path "${via_${target}}")
    if(NOT path STREQUAL "")
      string(APPEND path " -> ")
    endif()
    foreach(item IN LISTS items)
      if(item MATCHES "^::@")  # the folder markers of a link made elsewhere
        continue()
      endif()
      set(genex "")
      set(step "")
      if(item MATCHES "^variable:([A-Za-z_]+):(.*)$")
        set(step "${CMAKE_MATCH_1} -> ")
        set(item "option:${CMAKE_MATCH_2}")
      endif()
      while(item MATCHES "^\\$<(BUILD_INTERFACE|BUILD_LOCAL_INTERFACE|LINK_ONLY):(.*)>$")
        set(item "${CMAKE_MATCH_2}")
      endwhile()
      if(item MATCHES "\\$<")
        set(genex "${item}")
      endif()
      _plenwick_split(parts "${item}")
      foreach(part IN LISTS parts)
        if(part IN_LIST PLENWICK_FENCE_HIDDEN_IMPORTS)
          get_property(where GLOBAL PROPERTY _plenwick_import_dir_${part})
          message(FATAL_ERROR "${root} links ${path}${part}, an imported library made in ${where} without GLOBAL "
                              "(fence: imported libraries are GLOBAL, so that the fences can read them)")
        elseif(TARGET "${part}")
          get_target_property(aliased ${part} ALIASED_TARGET)
          set(name "${part}")
          if(aliased)
            set(name "${aliased}")
          endif()
          if(name IN_LIST reached OR name STREQUAL root)
            continue()
          endif()
          list(APPEND reached ${name})
          if(aliased)
            set(via_${name} "${path}${step}${part} (alias of ${name})")
          else()
            set(via_${name} "${path}${step}${name}")
          endif()
          set(genex_${name} "${genex}")
          set(${prefix}_VIA_${name} "${via_${name}}" PARENT_SCOPE)
          set(${prefix}_GENEX_${name} "${genex}" PARENT_SCOPE)
          if(NOT name IN_LIST C_STOP)
            list(APPEND queue ${name})
          endif()
        elseif(part MATCHES "^-l" OR part MATCHES "^[A-Za-z0-9_+][A-Za-z0-9_.+-]*$")
          # -lname, or a plain name, which links as -lname.
          if(NOT part MATCHES "^-l" AND NOT part MATCHES "\\.(a|so|o)([.][0-9.]*)?$")
            set(part "-l${part}")
          endif()
          list(APPEND files "${part}")
          set(${prefix}_VIA_${part} "${path}${step}${part}" PARENT_SCOPE)
        elseif(part MATCHES "/" OR part MATCHES "\\.(a|so|o)([.][0-9.]*)?$")
          cmake_path(ABSOLUTE_PATH part BASE_DIRECTORY "${base}" NORMALIZE OUTPUT_VARIABLE file)
          if(EXISTS "${file}")
            file(REAL_PATH "${file}" file)
          endif()
          list(APPEND files "${file}")
          if(part STREQUAL file)
            set(${prefix}_VIA_${file} "${path}${step}${file}" PARENT_SCOPE)
          else()
            set(${prefix}_VIA_${file} "${path}${step}${part}" PARENT_SCOPE)
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES files)
  set(${prefix}_TARGETS "${reached}" PARENT_SCOPE)
  set(${prefix}_FILES "${files}" PARENT_SCOPE)
endfunction()

# plenwick_outside_links(VAR target... EXCLUDE target...): what the targets
# link directly that is none of the EXCLUDE targets, wrappers removed: the
# libraries a program linking them whole needs beside them.
function(plenwick_outside_links var)
  cmake_parse_arguments(O "" "" "EXCLUDE" ${ARGN})
  set(found "")
  foreach(target IN LISTS O_UNPARSED_ARGUMENTS)
    if(NOT TARGET ${target})
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(items ${target} ${property})
      if(NOT items)
        continue()
      endif()
      foreach(item IN LISTS items)
        while(item MATCHES "^\\$<(BUILD_INTERFACE|BUILD_LOCAL_INTERFACE|LINK_ONLY):(.*)>$")
          set(item "${CMAKE_MATCH_2}")
        endwhile()
        if(item MATCHES "^::@" OR item IN_LIST O_EXCLUDE OR item IN_LIST found)
          continue()
        endif()
        if(item MATCHES "^Qt[0-9]*::")
          message(FATAL_ERROR "${target} links ${item} (fence: the core has no Qt)")
        endif()
        if(item MATCHES "::" AND NOT item MATCHES "\\$<" AND NOT TARGET ${item})
          message(FATAL_ERROR "${target} links ${item}, which is not found where the core's library is made: "
                              "find it in core/CMakeLists.txt")
        endif()
        list(APPEND found "${item}")
      endforeach()
    endforeach()
  endforeach()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# _plenwick_fence_reach(target core_dir roots_dir above core_targets...):
# stops the configure when the target's include directories (above the core,
# also its compile options and sources) reach into the core's folder or name
# the include root of another core library. Paths are normalised first.
function(_plenwick_fence_reach target core_dir roots_dir above above_dirs)
  set(core_targets ${ARGN})
  _plenwick_regex(core_re "${core_dir}")
  _plenwick_regex(roots_dir "${roots_dir}")
  get_target_property(type ${target} TYPE)
  get_target_property(base ${target} SOURCE_DIR)
  set(kinds INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND kinds INCLUDE_DIRECTORIES)
  endif()
  if(above)
    set(why "(fence: above the core, nothing reaches into its folder: its headers come "
            "through the facade's include roots, its code through the facade library)")
    list(APPEND kinds INTERFACE_COMPILE_OPTIONS INTERFACE_SOURCES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND kinds COMPILE_OPTIONS SOURCES)
    endif()
  else()
    set(why "(fence: each library sees its own include root and those its links bring)")
    set(up_why "(fence: the core sees nothing of the application or the modules above it)")
    list(APPEND kinds INTERFACE_COMPILE_OPTIONS)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND kinds COMPILE_OPTIONS)
    endif()
  endif()
  string(JOIN "" why ${why})
  foreach(kind IN LISTS kinds)
    get_target_property(values ${target} ${kind})
    if(NOT values)
      continue()
    endif()
    foreach(value IN LISTS values)
      if(value MATCHES "^\\$<INSTALL_INTERFACE:")
        continue()
      endif()
      if(NOT above AND kind MATCHES "OPTIONS$")
        # The core: its include folders given as options.
        if(NOT value MATCHES "^(-Wp,|-Xpreprocessor )?-(I|isystem|iquote|idirafter)[ ]*(/.*)$")
          continue()
        endif()
        set(option "${value}")
        set(value "${CMAKE_MATCH_3}")
      else()
        set(option "")
      endif()
      set(shown "${value}")
      if(kind MATCHES "SOURCES$" AND NOT value MATCHES "\\$<")
        cmake_path(ABSOLUTE_PATH value BASE_DIRECTORY "${base}" NORMALIZE)
      elseif(value MATCHES "^(\\$<BUILD_INTERFACE:)?(/[^>]*)>?$")
        cmake_path(SET value NORMALIZE "${CMAKE_MATCH_2}")
      endif()
      # Links resolved, but for the include roots, which are made of links.
      if(NOT value MATCHES "\\$<" AND NOT value MATCHES "^${roots_dir}/" AND EXISTS "${value}")
        file(REAL_PATH "${value}" value)
      endif()
      if(NOT value STREQUAL shown)
        set(shown "${shown} (${value})")
      endif()
      if(NOT above AND IS_ABSOLUTE "${value}")
        foreach(dir IN LISTS above_dirs)
          string(FIND "${value}/" "${dir}/" inside)
          string(FIND "${dir}/" "${value}/" holds)
          if(inside EQUAL 0 OR holds EQUAL 0)
            if(option)
              set(shown "${option}")
            endif()
            message(FATAL_ERROR "${target} (${kind}) reaches ${dir}: ${shown} ${up_why}")
          endif()
        endforeach()
      endif()
      if("${value}" MATCHES "${core_re}(/|>|$)")
        message(FATAL_ERROR "${target} (${kind}) reaches into ${core_dir}: ${shown} ${why}")
      endif()
      if(kind MATCHES "SOURCES$" AND value MATCHES "\\$<")
        foreach(lib IN LISTS core_targets)
          _plenwick_regex(name "${lib}")
          if(value MATCHES "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)")
            message(FATAL_ERROR "${target} (${kind}) names the core library ${lib}: ${value} ${why}")
          endif()
        endforeach()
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

# _plenwick_where(VAR target): the folder the target is made in, relative to
# the top.
function(_plenwick_where var target)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${dir})
  if(dir STREQUAL "")
    set(dir ".")
  endif()
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()

# _plenwick_own(VAR way checked): whether a way ("a -> b -> X") reaches X
# other than through one of the `checked` targets: a way through one of them
# is that target's own, refused where that target is checked.
function(_plenwick_own var way checked)
  string(REPLACE " -> " ";" steps "${way}")
  list(POP_BACK steps)
  set(own TRUE)
  foreach(step IN LISTS steps)
    string(REGEX REPLACE " \\(alias of (.*)\\)$" "" step "${step}")
    if(step IN_LIST checked OR (NOT CMAKE_MATCH_1 STREQUAL "" AND CMAKE_MATCH_1 IN_LIST checked))
      set(own FALSE)
    endif()
  endforeach()
  set(${var} ${own} PARENT_SCOPE)
endfunction()

# _plenwick_fence_files(target prefix core_dirs core_targets engines
# may_use_engines checked): stops the configure when a file the target
# reaches (not through a `checked` target) is a core library's (by name or
# by folder), or an engine it may not reach.
function(_plenwick_fence_files target prefix core_dirs core_targets engines may_use_engines checked)
  foreach(file IN LISTS ${prefix}_FILES)
    set(via "${${prefix}_VIA_${file}}")
    _plenwick_own(own "${via}" "${checked}")
    if(NOT own)
      continue()
    endif()
    get_filename_component(name "${file}" NAME)
    string(REGEX REPLACE "^-l:?" "" bare "${name}")
    foreach(lib IN LISTS core_targets)
      _plenwick_regex(re "${lib}")
      if(file MATCHES "^-l:?${re}$" OR bare MATCHES "^(lib)?${re}\\.(a|so)([.][0-9.]*)?$")
        message(FATAL_ERROR "${target} links ${via}: the core library ${lib} named by its file "
                            "(fence: core libraries are linked by their target names)")
      endif()
    endforeach()
    foreach(dir IN LISTS core_dirs)
      _plenwick_regex(re "${dir}")
      if(file MATCHES "^${re}/")
        message(FATAL_ERROR "${target} links ${via}: a file of the core's (${dir}) "
                            "(fence: core libraries are linked by their target names)")
      endif()
    endforeach()
    if(NOT may_use_engines)
      foreach(engine IN LISTS engines)
        _plenwick_regex(re "${engine}")
        if(bare MATCHES "^(lib)?${re}([-_][A-Za-z0-9_]+)?(\\.(a|so)([.][0-9.]*)?)?$")
          _plenwick_where(dir ${target})
          message(FATAL_ERROR "${target} (${dir}) reaches ${engine}: ${via} (fence: the PDF engines are "
                              "the core's PDF layers' alone; above the core, PDFs are read through the facade)")
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

# _plenwick_hidden_imports(): PLENWICK_FENCE_HIDDEN_IMPORTS, the imported
# targets made in a folder without GLOBAL, which the check, run at the top,
# cannot read (the folder of each in the global property
# _plenwick_import_dir_NAME).
macro(_plenwick_hidden_imports)
  set(PLENWICK_FENCE_HIDDEN_IMPORTS "")
  set(_dirs ${CMAKE_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_imports DIRECTORY ${_dir} PROPERTY IMPORTED_TARGETS)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    foreach(_import IN LISTS _imports)
      if(NOT TARGET ${_import})
        list(APPEND PLENWICK_FENCE_HIDDEN_IMPORTS ${_import})
        file(RELATIVE_PATH _where ${CMAKE_SOURCE_DIR} ${_dir})
        set_property(GLOBAL PROPERTY _plenwick_import_dir_${_import} ${_where})
      endif()
    endforeach()
  endwhile()
endmacro()

# _plenwick_entries(VAR prefix targets checked): of the `targets` reached
# (a closure's PREFIX_VIA_X), the ways to those reached first, not through
# another of them nor through a `checked` target.
function(_plenwick_entries var prefix targets checked)
  set(ways "")
  foreach(target IN LISTS ${prefix}_TARGETS)
    if(NOT target IN_LIST targets)
      continue()
    endif()
    set(via "${${prefix}_VIA_${target}}")
    _plenwick_own(own "${via}" "${targets};${checked}")
    if(own)
      list(APPEND ways "${via}")
    endif()
  endforeach()
  list(JOIN ways ", " ways)
  set(${var} "${ways}" PARENT_SCOPE)
endfunction()

# What `target` reaches (reach_*: a test's walk stops at test support as
# well as at the facade), whether it is a test (test), its folder (dir)
# and the other targets of its group (checked), whose own links are
# theirs to answer for. Run in plenwick_check_fences' scope (facade,
# test_support).
macro(_plenwick_reach_of target group)
  get_target_property(test ${target} PLENWICK_TEST)
  set(stop ${facade})
  if(test)
    list(APPEND stop ${test_support})
  endif()
  plenwick_link_closure(reach ${target} STOP ${stop})
  _plenwick_where(dir ${target})
  set(checked ${${group}})
  list(REMOVE_ITEM checked ${target})
endmacro()

# The rules for every target's own link to `link`, in the core and above
# it: no generator expression naming a core library, and test support for
# tests alone. Run in plenwick_check_fences' scope, after _plenwick_reach_of.
macro(_plenwick_rules_everywhere link)
  if(${link} IN_LIST core_targets AND NOT reach_GENEX_${link} STREQUAL "")
    message(FATAL_ERROR "${target} links ${reach_GENEX_${link}}: a generator expression naming the core "
                        "library ${link} (fence: links are written plainly, so that the fences can read them)")
  endif()
  if(${link} IN_LIST test_support AND NOT test)
    message(FATAL_ERROR "${target} (${dir}) links ${reach_VIA_${link}}, which is test support "
                        "(fence: test support is linked by tests alone)")
  endif()
endmacro()

function(plenwick_check_fences core_dir facade layers above test_support engines pdf_layers facade_parts
         facade_kept engine_libraries)
  _plenwick_hidden_imports()
  get_filename_component(core_dir "${core_dir}" ABSOLUTE)
  file(RELATIVE_PATH core_rel ${CMAKE_SOURCE_DIR} ${core_dir})
  set(core_dirs ${core_dir} ${CMAKE_BINARY_DIR}/${core_rel})
  set(roots_raw "${CMAKE_BINARY_DIR}/include-roots")
  plenwick_targets_under(core_targets ${core_dir})
  if(NOT facade IN_LIST core_targets)
    list(APPEND core_targets ${facade})
  endif()
  plenwick_targets_under(above_targets ${above})
  set(above_dirs "")
  foreach(dir IN LISTS above)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND above_dirs "${dir}")
    if(EXISTS "${dir}/CMakeLists.txt")
      get_directory_property(binary DIRECTORY ${dir} BINARY_DIR)
      list(APPEND above_dirs "${binary}")
    endif()
  endforeach()
  set(libraries STATIC_LIBRARY SHARED_LIBRARY MODULE_LIBRARY OBJECT_LIBRARY INTERFACE_LIBRARY)
  set(workers ${core_targets})
  list(REMOVE_ITEM workers ${facade} ${test_support})

  # The core: one way down, in the layers' order, nothing above it.
  foreach(target IN LISTS core_targets)
    if(target STREQUAL facade)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    _plenwick_reach_of(${target} core_targets)
    foreach(link IN LISTS reach_TARGETS)
      set(via "${reach_VIA_${link}}")
      _plenwick_own(own "${via}" "${checked}")
      if(NOT own)
        continue()
      endif()
      _plenwick_rules_everywhere(${link})
      if(link IN_LIST above_targets)
        _plenwick_where(where ${link})
        message(FATAL_ERROR "${target} (${dir}) links ${via}, made in ${where} (fence: the core links "
                            "nothing of the application or the modules above it)")
      endif()
      if(link STREQUAL facade)
        message(FATAL_ERROR "${target} links ${via}, the core's facade library, which lies above every layer "
                            "(fence: layer order, PW_CORE_LAYERS)")
      endif()
      if(link MATCHES "^Qt[0-9]*::")
        message(FATAL_ERROR "${target} (${dir}) links ${via} (fence: the core has no Qt)")
      endif()
    endforeach()
    foreach(file IN LISTS reach_FILES)
      get_filename_component(name "${file}" NAME)
      _plenwick_own(own "${reach_VIA_${file}}" "${checked}")
      if(own AND name MATCHES "^(-l:?)?(lib)?Qt[0-9]")
        message(FATAL_ERROR "${target} (${dir}) links ${reach_VIA_${file}} (fence: the core has no Qt)")
      endif()
    endforeach()
    list(FIND layers ${target} level)
    if(level GREATER -1)
      foreach(link IN LISTS reach_TARGETS)
        list(FIND layers ${link} other)
        _plenwick_own(own "${reach_VIA_${link}}" "${checked}")
        if(own AND other GREATER_EQUAL level)
          message(FATAL_ERROR "${target} links ${reach_VIA_${link}}, which is not below it in PW_CORE_LAYERS "
                              "(fence: layer order, core/CMakeLists.txt)")
        endif()
      endforeach()
    elseif(type IN_LIST libraries AND NOT target IN_LIST test_support AND NOT test)
      _plenwick_entries(links reach "${layers}" "${checked}")
      if(links)
        message(FATAL_ERROR "${target} links ${links} but is not in PW_CORE_LAYERS "
                            "(fence: layer order; a core library that links a layer takes its place in the list)")
      endif()
    endif()
    if(target IN_LIST pdf_layers OR target IN_LIST test_support OR test)
      set(may_use_engines TRUE)
    else()
      set(may_use_engines FALSE)
    endif()
    # The core's own targets name its files where they must (none does today).
    _plenwick_fence_files(${target} reach "" "${workers}" "${engines}" ${may_use_engines} "${checked}")
    _plenwick_fence_reach(${target} ${core_dir} ${roots_raw} FALSE "${above_dirs}" ${core_targets})
  endforeach()

  # Above the core: the facade alone.
  foreach(target IN LISTS above_targets)
    _plenwick_reach_of(${target} above_targets)
    set(reach_of_${target} ${reach_TARGETS})
    foreach(link IN LISTS reach_TARGETS)
      _plenwick_own(own "${reach_VIA_${link}}" "${checked}")
      if(NOT own)
        continue()
      endif()
      _plenwick_rules_everywhere(${link})
    endforeach()
    _plenwick_entries(links reach "${workers}" "${checked}")
    if(links)
      message(FATAL_ERROR "${target} (${dir}) links ${links} "
                          "(fence: above the core, targets link the bundle library through ${facade} only)")
    endif()
    _plenwick_fence_files(${target} reach "${core_dirs}" "${core_targets}" "${engines}" FALSE "${checked}")
    _plenwick_fence_reach(${target} ${core_dir} ${roots_raw} TRUE "" ${workers})
  endforeach()

  # The symbol fence: every target above the core, and every other target
  # outside it that links the facade, has its objects' calls checked.
  if(NOT facade_parts)
    return()
  endif()
  set(callers ${above_targets})
  plenwick_targets_under(everything ${CMAKE_SOURCE_DIR})
  # Outside the core and the areas, an imported library made without
  # GLOBAL is that folder's own business (it is walked over, not read).
  set(PLENWICK_FENCE_HIDDEN_IMPORTS "")
  foreach(target IN LISTS everything)
    if(NOT target IN_LIST core_targets AND NOT target IN_LIST above_targets)
      plenwick_link_closure(reach ${target} STOP ${facade})
      if(facade IN_LIST reach_TARGETS)
        list(APPEND callers ${target})
        set(reach_of_${target} ${reach_TARGETS})
      endif()
    endif()
  endforeach()
  _plenwick_fence_symbols()
endfunction()

# plenwick_engine_libraries(VAR name...): for plenwick_fence_the_core's
# ENGINE_LIBRARIES, "name=file,file" for each engine found as
# PkgConfig::NAME: the library files it links whose names start with the
# engine's (libqpdf.so; libpoppler-glib.so and the libpoppler.so beside it,
# the engine it wraps).
function(plenwick_engine_libraries var)
  set(entries "")
  foreach(name IN LISTS ARGN)
    string(TOUPPER ${name} upper)
    get_target_property(linked PkgConfig::${upper} INTERFACE_LINK_LIBRARIES)
    set(files "")
    foreach(file IN LISTS linked)
      get_filename_component(base "${file}" NAME)
      get_filename_component(folder "${file}" DIRECTORY)
      if(base MATCHES "^lib${name}")
        list(APPEND files "${file}")
        if(base MATCHES "^lib${name}-" AND EXISTS "${folder}/lib${name}.so")
          list(APPEND files "${folder}/lib${name}.so")
        endif()
      endif()
    endforeach()
    list(JOIN files "," files)
    list(APPEND entries "${name}=${files}")
  endforeach()
  set(${var} "${entries}" PARENT_SCOPE)
endfunction()

# The symbol fence's build steps (cmake/CheckSymbols.cmake), run in
# plenwick_check_fences' scope: one step lists the core's symbols that its
# facade does not define and the engines' symbols; one per target in
# `callers` (with objects) reads what its objects call and refuses those.
# A program's link waits for the checks of its own objects and of every
# library of the callers it links (LINK_DEPENDS), so a refused call stops
# the build before the program is linked; the steps of targets in the
# normal build also go into plenwick_symbol_fence, which the build runs
# (the others into plenwick_symbol_fence_excluded, built with them).
function(_plenwick_fence_symbols)
  # gcc-nm (llvm-nm), beside the compiler's archiver, reads the objects of
  # the link-time optimiser as well as the others.
  set(nm "${CMAKE_NM}")
  if(CMAKE_CXX_COMPILER_AR MATCHES "^(.*)ar(-[0-9.]+)?$")
    if(EXISTS "${CMAKE_MATCH_1}nm${CMAKE_MATCH_2}")
      set(nm "${CMAKE_MATCH_1}nm${CMAKE_MATCH_2}")
    endif()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/symbol-fence)
  set(script ${_PLENWICK_FENCES_DIR}/CheckSymbols.cmake)
  set(core_files "")
  foreach(lib IN LISTS layers)
    if(TARGET ${lib})
      list(APPEND core_files "$<TARGET_FILE:${lib}>")
    endif()
  endforeach()
  set(parts "")
  set(part_libs "")
  foreach(part IN LISTS facade_parts)
    string(REGEX MATCH "^([^:]+)(:.*)?$" part "${part}")
    list(APPEND parts "$<TARGET_FILE:${CMAKE_MATCH_1}>${CMAKE_MATCH_2}")
    list(APPEND part_libs ${CMAKE_MATCH_1})
  endforeach()
  set(lists ${dir}/hidden.symbols)
  set(engine_files "")
  foreach(entry IN LISTS engine_libraries)
    string(REGEX MATCH "^([^=]+)=(.*)$" entry "${entry}")
    list(APPEND lists ${dir}/engine-${CMAKE_MATCH_1}.symbols)
    string(REPLACE "," ";" files "${CMAKE_MATCH_2}")
    list(APPEND engine_files ${files})
  endforeach()
  list(JOIN core_files "|" core_files)
  list(JOIN parts "|" parts)
  list(JOIN engine_libraries "|" engines)
  add_custom_command(OUTPUT ${dir}/lists.stamp BYPRODUCTS ${lists}
    COMMAND ${CMAKE_COMMAND} -DMODE=lists -DNM=${nm} -DDIR=${dir} "-DCORE=${core_files}" "-DFACADE=${parts}"
            "-DENGINES=${engines}" -DSTAMP=${dir}/lists.stamp -P ${script}
    DEPENDS ${layers} ${part_libs} ${engine_files} ${script}
    COMMENT "Listing the core's symbols past its facade, and the PDF engines'"
    VERBATIM)
  set(stamps "")
  set(excluded_stamps "")
  set(objects STATIC_LIBRARY OBJECT_LIBRARY SHARED_LIBRARY MODULE_LIBRARY EXECUTABLE)
  foreach(target IN LISTS callers)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(NOT type IN_LIST objects OR imported)
      continue()
    endif()
    _plenwick_where(where ${target})
    set(stamp ${dir}/${target}.checked)
    set(stamp_${target} ${stamp})
    file(GENERATE OUTPUT ${dir}/${target}.objects CONTENT "$<JOIN:$<TARGET_OBJECTS:${target}>,\n>\n")
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DMODE=check -DNM=${nm} -DDIR=${dir} -DTARGET=${target} -DWHERE=${where}
              -DOBJECTS=${dir}/${target}.objects "-DKEPT=${facade_kept}" -DSTAMP=${stamp} -P ${script}
      DEPENDS $<TARGET_OBJECTS:${target}> ${dir}/${target}.objects ${lists} ${script}
      COMMENT "Checking what ${target} calls past the facade"
      VERBATIM)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(excluded)
      list(APPEND excluded_stamps ${stamp})
    else()
      list(APPEND stamps ${stamp})
    endif()
  endforeach()
  foreach(target IN LISTS callers)
    get_target_property(type ${target} TYPE)
    if(NOT DEFINED stamp_${target} OR NOT type MATCHES "EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY")
      continue()
    endif()
    set(waits ${stamp_${target}})
    foreach(link IN LISTS reach_of_${target})
      if(DEFINED stamp_${link})
        list(APPEND waits ${stamp_${link}})
      endif()
    endforeach()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${waits})
  endforeach()
  # The lists' step is named here (its stamp: the checks wait for the lists
  # themselves, rewritten only when they change, so that a change of the
  # core that leaves them as they were checks nothing again).
  add_custom_target(plenwick_symbol_fence ALL DEPENDS ${dir}/lists.stamp ${stamps})
  # The checks of targets left out of the normal build, made when their
  # programs link.
  add_custom_target(plenwick_symbol_fence_excluded DEPENDS ${excluded_stamps})
endfunction()
