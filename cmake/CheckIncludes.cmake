# The include fences at the source and in the compile commands.
#
# At the source, over the tree (ROOT): no #include climbs out of its own
# library's folder. The include roots (cmake/IncludeRoots.cmake) decide what
# an include by root path finds; this check refuses the ways around them,
# which the compiler takes before any root:
#
# - an absolute path (`#include "/…/core/plan/Planner.h"`);
# - a relative include that lands in another library's folder
#   (`"../LayerProbe.h"` from the content scan, `"../../modules/…"` from the
#   renderer), or one beside the file in another library's subfolder
#   (`"scan/ContentScan.h"` from core/pdf/), judged by where the file really
#   is (a file link beside the includer is seen for what it points to);
# - a path with `..` that does not name a file of its own library from the
#   file's folder (`"pdf/scan/../LayerProbe.h"` climbs out of an include
#   root through its folder's link);
# - `#include_next`, `#import` and an include through a macro: each finds a
#   header this check cannot follow, so our code writes its includes plainly.
#
# A library's folder is the nearest folder above the file holding a
# CMakeLists.txt. testing/fences/ is left out: its probes break the fences on
# purpose.
#
#   cmake -DROOT=<source folder> [-DFILES=a.cpp,b.h] -P cmake/CheckIncludes.cmake
# FILES (relative to ROOT) checks those alone.
#
# In the compile commands (CONFIG, written by plenwick_fence_includes in
# cmake/IncludeRoots.cmake, which runs this at build time before anything
# above the core compiles): for every compile of a target above the core
# (the application's, the modules'), as compile_commands.json records it
# (so every source of its flags counts: properties, generator expressions,
# directory options, CMAKE_CXX_FLAGS):
#
# - each include folder (-I, -iquote, -isystem, -idirafter) is resolved
#   (relative to the compile's folder, `..`, `.` and links taken away) and
#   refused when it lies inside the core's sources or is the include root of
#   a core library that the facade does not hand on; search folders given
#   otherwise (-iprefix and the like, a response file) are refused;
# - the source compiled must lie in the target's own area (or be generated
#   in its build folder, or be one of the shared SHARED_SOURCES), and no
#   target outside the areas compiles a source of theirs;
# - every #include of our own files (the source, -include files, and each
#   header of ours they reach, recursively) is resolved through the
#   compile's search folders as the compiler does, then by its real path: a
#   header of the core must be found through an include root the facade (or
#   the test support) hands on, not beside a file, through a file link or
#   through a folder reaching the core; a path through `..` must open what
#   it names lexically (not climb out of an include root by a folder link).
#
# Each refusal is printed as `file:line: …` or `target (area): …` with its
# rule; the script fails when there is one. At build time it writes STAMP on
# success and DEPFILE, the files it read, so that the build runs it again
# when one of them changes.
cmake_minimum_required(VERSION 3.25)
if(CONFIG)
  include("${CONFIG}")
endif()
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> [-DFILES=…] -P CheckIncludes.cmake, "
                      "or -DCONFIG=<file> (cmake/IncludeRoots.cmake)")
endif()
file(REAL_PATH "${ROOT}" ROOT)
if(STAMP)
  file(REMOVE "${STAMP}")
endif()

set(refusals 0)
set(read_files "")

# _under(VAR path folder): whether `path` is `folder` or lies inside it.
function(_under var path folder)
  string(FIND "${path}/" "${folder}/" at)
  if(at EQUAL 0)
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# _shown(VAR path): the path as a refusal shows it (relative to ROOT inside it).
function(_shown var path)
  _under(inside "${path}" "${ROOT}")
  if(inside AND NOT path STREQUAL ROOT)
    file(RELATIVE_PATH path "${ROOT}" "${path}")
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

# _physical(VAR path): where an existing path really leads, as the system
# opens it: each `..` leaves the folder a link led to, not the link's own.
function(_physical var path)
  if(NOT path MATCHES "(^|/)\\.\\.(/|$)")
    file(REAL_PATH "${path}" path)
    set(${var} "${path}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "/" ";" parts "${path}")
  set(real "")
  foreach(part IN LISTS parts)
    if(part STREQUAL "" OR part STREQUAL ".")
      continue()
    elseif(part STREQUAL "..")
      get_filename_component(real "${real}" DIRECTORY)
      if(real STREQUAL "/")
        set(real "")
      endif()
    else()
      file(REAL_PATH "${real}/${part}" real)
    endif()
  endforeach()
  set(${var} "${real}" PARENT_SCOPE)
endfunction()

# _refuse(text): prints one refusal (once) and counts it.
macro(_refuse)
  string(JOIN "" _text ${ARGN})
  if(NOT DEFINED "refused|${_text}")
    set("refused|${_text}" TRUE)
    message("${_text}")
    math(EXPR refusals "${refusals} + 1")
  endif()
endmacro()

# _refuse_line(path line why...): a refusal of one include line of a file.
macro(_refuse_line path text)
  file(READ "${path}" _content)
  string(FIND "${_content}" "${text}" _at)
  string(SUBSTRING "${_content}" 0 ${_at} _before)
  string(REGEX MATCHALL "\n" _breaks "${_before}")
  list(LENGTH _breaks _line)
  math(EXPR _line "${_line} + 1")
  string(STRIP "${text}" _stripped)
  _physical(_where "${path}")
  _shown(_where "${_where}")
  _refuse("${_where}:${_line}: ${_stripped}: " ${ARGN})
endmacro()

set(plain_rule "(fence: our code includes with #include and a written path, which the include check follows)")

# _include_lines(VAR path): the include directives of a file, read once.
macro(_include_lines var path)
  if(NOT DEFINED "lines|${path}")
    file(STRINGS "${path}" "lines|${path}" REGEX "^[ \t]*#[ \t]*(include|import)")
    list(APPEND read_files "${path}")
  endif()
  set(_name "lines|${path}")
  set(${var} "${${_name}}")
endmacro()

# _directive(text path): parses one include line of `path` into _quote and
# _header; refuses the forms the check cannot follow (_header then empty).
macro(_directive text path)
  set(_quote "")
  set(_header "")
  if(NOT "${text}" MATCHES "^[ \t]*#[ \t]*(include_next|include|import)(.*)$")
    # `#includes` and the like: not a directive.
  else()
    set(_kind "${CMAKE_MATCH_1}")
    set(_rest "${CMAKE_MATCH_2}")
    if(NOT _kind STREQUAL "include")
      _refuse_line("${path}" "${text}" "#${_kind} finds a header past the usual search ${plain_rule}")
    elseif(_rest MATCHES "^[ \t]*([<\"])([^>\"]*)[>\"]")
      set(_quote "${CMAKE_MATCH_1}")
      set(_header "${CMAKE_MATCH_2}")
    elseif(_rest MATCHES "^[ \t]*[A-Za-z_]")
      _refuse_line("${path}" "${text}" "an include through a macro ${plain_rule}")
    endif()
  endif()
endmacro()

# ---------------------------------------------------------------------------
# At the source, over the tree.

if(NOT CONFIG OR TREE)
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

  foreach(file IN LISTS files)
    set(path "${ROOT}/${file}")
    _include_lines(lines "${path}")
    library_of(own "${path}")
    get_filename_component(here "${path}" DIRECTORY)
    foreach(text IN LISTS lines)
      _directive("${text}" "${path}")
      if(_header STREQUAL "")
        continue()
      endif()
      if(IS_ABSOLUTE "${_header}")
        _refuse_line("${path}" "${text}" "an absolute path (fence: a header is included by its path under an include root)")
        continue()
      endif()
      set(climbs FALSE)
      if(_header MATCHES "(^|/)\\.\\.(/|$)")
        set(climbs TRUE)
      endif()
      # Beside the file, as the compiler opens it: through links and `..`
      # as they really lead.
      set(beside "")
      if(_quote STREQUAL "\"" AND EXISTS "${here}/${_header}" AND NOT IS_DIRECTORY "${here}/${_header}")
        _physical(beside "${here}/${_header}")
      endif()
      if(beside)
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
          _refuse_line("${path}" "${text}" "climbs out of ${own}/ into ${theirs} (fence: a relative include stays in its own "
                                           "library's folder, and another library's header is included by its root path, where a link allows it)")
        else()
          _refuse_line("${path}" "${text}" "is found beside the file, in ${theirs}, another library's folder (fence: a relative "
                                           "include stays in its own library's folder, and another library's header is included by its root path)")
        endif()
      elseif(climbs)
        _refuse_line("${path}" "${text}" "climbs with .. but names no file of ${own}/ from the file's folder (fence: a path "
                                         "through .. can leave an include root by its folder's link)")
      endif()
    endforeach()
  endforeach()
  list(LENGTH files tree_count)
endif()

# ---------------------------------------------------------------------------
# In the compile commands of the targets above the core.

if(CONFIG)
  set(above_rule "(fence: above the core, its headers come through the facade's include roots and its code through the facade library)")
  file(REAL_PATH "${CORE}" core_real)
  file(REAL_PATH "${BUILD}" build_real)
  cmake_path(SET core_lexical NORMALIZE "${CORE}")
  string(REGEX REPLACE "/$" "" core_lexical "${core_lexical}")
  set(legit "")
  foreach(folder IN LISTS LEGIT)
    cmake_path(SET folder NORMALIZE "${folder}")
    string(REGEX REPLACE "/$" "" folder "${folder}")
    list(APPEND legit "${folder}")
  endforeach()
  set(shared "")
  foreach(source IN LISTS SHARED_SOURCES)
    file(REAL_PATH "${source}" source)
    list(APPEND shared "${source}")
  endforeach()
  set(area_reals "")
  foreach(area IN LISTS AREAS)
    file(REAL_PATH "${area}" area)
    list(APPEND area_reals "${area}")
  endforeach()

  # compile_commands.json as CMake writes it: one key a line. `;` and
  # square brackets would upset CMake's lists: they travel as other bytes.
  string(ASCII 1 semi)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(ASCII 4 backslash)
  file(READ "${COMPILE_COMMANDS}" json)
  string(REPLACE ";" "${semi}" json "${json}")
  string(REPLACE "[" "${open}" json "${json}")
  string(REPLACE "]" "${close}" json "${json}")
  string(REGEX MATCHALL "\n  \"(directory|command|file)\": \"[^\n]*\"" items "${json}")

  set(compiles 0)
  set(directory "")
  set(command "")
  foreach(item IN LISTS items)
    string(REGEX MATCH "^\n  \"([a-z]+)\": \"(.*)\"$" item "${item}")
    set(key "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    string(REPLACE "\\\\" "${backslash}" value "${value}")
    string(REPLACE "\\\"" "\"" value "${value}")
    string(REPLACE "${backslash}" "\\" value "${value}")
    if(NOT key STREQUAL "command")
      # A path: whole again (a command is split into its arguments first).
      string(REPLACE "${semi}" ";" value "${value}")
      string(REPLACE "${open}" "[" value "${value}")
      string(REPLACE "${close}" "]" value "${value}")
    endif()
    if(NOT key STREQUAL "file")
      set(${key} "${value}")
      continue()
    endif()
    set(source "${value}")

    separate_arguments(args UNIX_COMMAND "${command}")
    # The target: its object is <folder>/CMakeFiles/<target>.dir/….
    list(FIND args "-o" at)
    if(at LESS 0)
      _refuse("${source}: a compile without -o, whose target the include check cannot tell (fence: the include "
              "check reads every compile)")
      continue()
    endif()
    math(EXPR at "${at} + 1")
    list(GET args ${at} object)
    if(NOT IS_ABSOLUTE "${object}")
      set(object "${directory}/${object}")
    endif()
    if(NOT object MATCHES "/CMakeFiles/([^/]+)\\.dir/")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    set(area "")
    foreach(a_source a_real a_binary IN ZIP_LISTS AREAS area_reals AREA_BINARIES)
      _under(inside "${object}" "${a_binary}")
      if(inside)
        set(area "${a_source}")
        set(area_real "${a_real}")
        set(area_binary "${a_binary}")
        break()
      endif()
    endforeach()
    # The source compiled.
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${directory}/${source}")
    endif()
    if(area STREQUAL "")
      # Not above the core: it compiles none of the sources above it, whose
      # compiles this check reads as their own targets'.
      if(EXISTS "${source}")
        _physical(source_real "${source}")
        foreach(a_real IN LISTS area_reals)
          _under(inside "${source_real}" "${a_real}")
          if(inside)
            _shown(shown "${source_real}")
            _shown(a_real "${a_real}")
            string(REGEX REPLACE "/CMakeFiles/.*" "" folder "${object}")
            file(RELATIVE_PATH folder "${BUILD}" "${folder}")
            if(folder STREQUAL "")
              set(folder ".")
            endif()
            _refuse("${target} (${folder}): compiles ${shown}, a source of ${a_real}/, outside its targets (fence: "
                    "an area's sources are compiled by its own targets, whose compiles the include check reads)")
          endif()
        endforeach()
      endif()
      continue()
    endif()
    math(EXPR compiles "${compiles} + 1")
    _shown(area_shown "${area}")
    set(who "${target} (${area_shown})")

    # The source: the area's own.
    set(source_real "")
    if(EXISTS "${source}")
      _physical(source_real "${source}")
      _under(own "${source_real}" "${area_real}")
      _under(generated "${source}" "${area_binary}")
      if(NOT own AND NOT generated AND NOT source_real IN_LIST shared)
        _shown(shown "${source_real}")
        _under(in_core "${source_real}" "${core_real}")
        if(in_core)
          _refuse("${who}: compiles ${shown}, a source of the core ${above_rule}")
        else()
          _refuse("${who}: compiles ${shown}, a source outside ${area_shown}/ (fence: a target compiles "
                  "its own folder's sources; another folder's code comes through its library)")
        endif()
      endif()
    endif()

    # The include folders, in the compiler's order: -iquote (quoted
    # includes only), then -I, -isystem, the compiler's own, -idirafter.
    set(dirs_iquote "")
    set(dirs_I "")
    set(dirs_isystem "")
    set(dirs_idirafter "")
    set(forced "")
    set(pending "")
    foreach(arg IN LISTS args)
      string(REPLACE "${semi}" ";" arg "${arg}")
      string(REPLACE "${open}" "[" arg "${arg}")
      string(REPLACE "${close}" "]" arg "${arg}")
      set(written "${arg}")
      if(pending)
        set(flag "${pending}")
        set(value "${arg}")
        set(written "-${pending} ${arg}")
        set(pending "")
      elseif(arg MATCHES "^-(I|iquote|isystem|idirafter|include|imacros)(.*)$")
        set(flag "${CMAKE_MATCH_1}")
        set(value "${CMAKE_MATCH_2}")
        if(value STREQUAL "")
          set(pending "${flag}")
          continue()
        endif()
      elseif(arg MATCHES "^--include-directory=(.*)$")
        set(flag I)
        set(value "${CMAKE_MATCH_1}")
      elseif(arg STREQUAL "--include-directory")
        set(pending I)
        continue()
      elseif(arg MATCHES "^-(iprefix|iwithprefix|iwithprefixbefore|isysroot|-sysroot)" OR arg MATCHES "^@")
        _refuse("${who}: ${arg}: include folders the check does not read (fence: include folders are given "
                "as -I, -iquote, -isystem or -idirafter, which the include check reads)")
        continue()
      else()
        continue()
      endif()
      if(flag STREQUAL "include" OR flag STREQUAL "imacros")
        list(APPEND forced "${value}")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${value}")
        set(value "${directory}/${value}")
      endif()
      list(APPEND dirs_${flag} "${value}")
      if(DEFINED "folder|${who}|${value}")
        continue()
      endif()
      set("folder|${who}|${value}" TRUE)
      # Where the folder lies, written and real.
      cmake_path(SET lexical NORMALIZE "${value}")
      string(REGEX REPLACE "/$" "" lexical "${lexical}")
      set(real "${lexical}")
      if(EXISTS "${value}")
        _physical(real "${value}")
      endif()
      _under(in_core "${lexical}" "${core_lexical}")
      _under(real_in_core "${real}" "${core_real}")
      if(in_core OR real_in_core)
        _shown(shown "${real}")
        _refuse("${who}: include folder ${written} reaches into the core's sources (${shown}/) ${above_rule}")
        set("refused-folder|${value}" TRUE)
        continue()
      endif()
      set(root_of "")
      foreach(roots "${BUILD}/include-roots" "${build_real}/include-roots")
        foreach(path "${lexical}" "${real}")
          _under(inside "${path}" "${roots}")
          if(inside AND NOT path STREQUAL roots)
            file(RELATIVE_PATH root_of "${roots}" "${path}")
            string(REGEX REPLACE "/.*" "" root_of "${root_of}")
          endif()
        endforeach()
      endforeach()
      if(root_of)
        if(root_of IN_LIST CORE_TARGETS AND NOT lexical IN_LIST legit)
          _refuse("${who}: include folder ${written} is the include root of ${root_of}, a core library the facade "
                  "does not hand on ${above_rule}")
          set("refused-folder|${value}" TRUE)
        endif()
      endif()
    endforeach()
    set(chain ${dirs_I} ${dirs_isystem} ${BUILTIN} ${dirs_idirafter})
    string(MD5 sid "${dirs_iquote}|${chain}")

    # Every include of our own files, followed as the compiler follows it.
    # A work item is a file of ours by the path the compiler opens it by:
    # its folder, so written, is where its quoted includes are looked for
    # first (and where a `..` below it leads).
    set(work "")
    if(EXISTS "${source}")
      list(APPEND work "${source}")
    endif()
    set(forced_items ${forced})
    while(work OR forced_items)
      # Files whose includes are to be followed come first; -include files
      # are resolved as if included from the compile's folder.
      if(forced_items)
        list(POP_FRONT forced_items header)
        set(includes "#include \"${header}\"")
        set(here "${directory}")
        set(includer "")
      else()
        list(POP_FRONT work includer)
        if(DEFINED "seen|${sid}|${includer}")
          continue()
        endif()
        set("seen|${sid}|${includer}" TRUE)
        _include_lines(includes "${includer}")
        get_filename_component(here "${includer}" DIRECTORY)
      endif()
      foreach(text IN LISTS includes)
        if(includer STREQUAL "")
          set(_quote "\"")
          set(_header "${header}")
        else()
          _directive("${text}" "${includer}")
        endif()
        if(_header STREQUAL "")
          continue()
        endif()
        # Found where? (as the compiler searches: beside the includer for a
        # quoted include, then the folders)
        if(_quote STREQUAL "\"")
          set(key "found|${sid}|${here}|${_header}")
        else()
          set(key "found|${sid}|<${_header}")
        endif()
        if(NOT DEFINED "${key}")
          set("${key}" "")
          if(IS_ABSOLUTE "${_header}")
            set(candidates "")
            if(EXISTS "${_header}" AND NOT IS_DIRECTORY "${_header}")
              set("${key}" "/")
            endif()
          elseif(_quote STREQUAL "\"")
            set(candidates "${here}" ${dirs_iquote} ${chain})
          else()
            set(candidates ${chain})
          endif()
          foreach(folder IN LISTS candidates)
            set(exists "exists|${folder}|${_header}")
            if(NOT DEFINED "${exists}")
              if(EXISTS "${folder}/${_header}" AND NOT IS_DIRECTORY "${folder}/${_header}")
                set("${exists}" TRUE)
              else()
                set("${exists}" FALSE)
              endif()
            endif()
            if(${${exists}})
              set("${key}" "${folder}")
              break()
            endif()
          endforeach()
        endif()
        set(folder "${${key}}")
        if(folder STREQUAL "")
          continue()  # not found here: a system header, or one generated later
        endif()
        if(folder STREQUAL "/")
          set(opened "${_header}")
        else()
          set(opened "${folder}/${_header}")
        endif()
        set(real "real|${opened}")
        if(NOT DEFINED "${real}")
          _physical("${real}" "${opened}")
        endif()
        set(real "${${real}}")
        cmake_path(SET lexical NORMALIZE "${opened}")

        if(includer STREQUAL "")
          set(refuse_at "${who}: -include ${_header}: ")
        else()
          set(refuse_at "")
        endif()
        # Headers found through a refused folder: that folder's refusal says it.
        set(refused FALSE)
        if(DEFINED "refused-folder|${folder}")
          set(refused TRUE)
        endif()
        # A path through `..` opens what it names, not what a folder link
        # leads to.
        if(NOT refused AND _header MATCHES "(^|/)\\.\\.(/|$)")
          set(same FALSE)
          if(EXISTS "${lexical}")
            file(REAL_PATH "${lexical}" real_lexical)
            if(real_lexical STREQUAL real)
              set(same TRUE)
            endif()
          endif()
          if(NOT same)
            _shown(shown "${real}")
            cmake_path(SET folder NORMALIZE "${folder}")
            _shown(folder "${folder}")
            set(why "climbs out of ${folder} through a folder link to ${shown} (fence: a path through .. "
                    "stays in the folder it is found in)")
            if(refuse_at)
              _refuse("${refuse_at}" ${why})
            else()
              _refuse_line("${includer}" "${text}" ${why})
            endif()
            set(refused TRUE)
          endif()
        endif()
        # A header of the core: through the facade's include roots only.
        _under(in_core "${real}" "${core_real}")
        if(in_core AND NOT refused)
          set(through_legit FALSE)
          foreach(root IN LISTS legit)
            _under(inside "${lexical}" "${root}")
            if(inside)
              set(through_legit TRUE)
              break()
            endif()
          endforeach()
          if(NOT through_legit)
            _shown(shown "${real}")
            if(folder STREQUAL "/")
              set(how "by its absolute path")
            elseif(folder STREQUAL here)
              set(how "beside the file")
            else()
              cmake_path(SET how NORMALIZE "${folder}")
              _shown(how "${how}")
              set(how "through the include folder ${how}")
            endif()
            if(NOT lexical STREQUAL real)
              _shown(as "${lexical}")
              string(APPEND how ", as ${as}")
            endif()
            set(why "opens ${shown}, a header of the core, ${how}, not through the facade's include roots "
                    "${above_rule}")
            if(refuse_at)
              _refuse("${refuse_at}" ${why})
            else()
              _refuse_line("${includer}" "${text}" "in ${who}: " ${why})
            endif()
            set(refused TRUE)
          endif()
        endif()
        # Our own headers are followed in turn.
        if(NOT refused AND NOT DEFINED "seen|${sid}|${opened}")
          _under(ours "${real}" "${ROOT}")
          _under(built "${real}" "${build_real}")
          if(ours OR built)
            list(APPEND work "${opened}")
          endif()
        endif()
      endforeach()
    endwhile()
  endforeach()
endif()

if(refusals GREATER 0)
  message(FATAL_ERROR "${refusals} include(s) refused (cmake/CheckIncludes.cmake)")
endif()
if(NOT CONFIG)
  message("${tree_count} files checked: every include stays inside its library's folder or goes through an include root")
  return()
endif()
message("${compiles} compiles above the core checked: their include folders, sources and includes keep to the facade")

# What was read, for the build to run the check again when it changes: the
# sources, by their real paths; not what the build itself makes (moc's
# files wait for this step), which changes with the sources.
string(REPLACE " " "\\ " depends "${STAMP}")
string(APPEND depends ": \\\n  ${COMPILE_COMMANDS}")
set(listed "")
foreach(path IN LISTS read_files)
  if(EXISTS "${path}")
    _physical(path "${path}")
    _under(built "${path}" "${build_real}")
    if(built OR path IN_LIST listed)
      continue()
    endif()
    list(APPEND listed "${path}")
    string(REPLACE " " "\\ " path "${path}")
    string(APPEND depends " \\\n  ${path}")
  endif()
endforeach()
file(WRITE "${DEPFILE}" "${depends}\n")
file(TOUCH "${STAMP}")
