# Include rules between the layers (docs/architecture.md), run as a build step:
#   cmake -DSOURCE_DIR=... -P CheckLayers.cmake
# The setup's folders and the platform code shared by every backend never include the
# simulated backend; the platform never includes the setup.
#
# Each include is resolved as the compiler finds it, not by its spelling: a quoted name first
# against the including file's folder, then against the source root (the one include folder of
# our targets); an angle-bracket name against the source root only. So "../platform/sim/Pc.h"
# from app/ and "sim/Pc.h" from platform/ are the same file as "platform/sim/Pc.h".
cmake_minimum_required(VERSION 3.20)

set(setup_dirs app inspection download sqlserver database deployment uninstall)

# The file an include names, relative to SOURCE_DIR ("" when it is outside the tree or names no
# file of it and cannot be told apart from a system header).
function(resolve_include file quote name out)
  get_filename_component(folder "${file}" DIRECTORY)
  set(candidates "")
  if(quote STREQUAL "\"")
    list(APPEND candidates "${folder}/${name}")
  endif()
  list(APPEND candidates "${SOURCE_DIR}/${name}")
  set(found "")
  foreach(candidate IN LISTS candidates)
    cmake_path(NORMAL_PATH candidate)
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      set(found "${candidate}")
      break()
    endif()
  endforeach()
  # A quoted name that names no file yet still says where it points: the compiler would look
  # next to the including file first.
  if(found STREQUAL "" AND quote STREQUAL "\"")
    set(found "${folder}/${name}")
    cmake_path(NORMAL_PATH found)
  endif()
  set(rel "")
  if(NOT found STREQUAL "")
    cmake_path(IS_PREFIX SOURCE_DIR "${found}" NORMALIZE inside)
    if(inside)
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${found}")
    endif()
  endif()
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

set(violations "")
# Every include of the files whose resolved target matches forbidden_regex (a path relative to
# SOURCE_DIR), named by file and line.
function(check_files files forbidden_regex why)
  foreach(file IN LISTS files)
    file(READ "${file}" content)
    # One list element per line: the characters CMake's lists give a meaning are masked first.
    string(REPLACE "\\" "/" content "${content}")
    string(REPLACE ";" "," content "${content}")
    string(REPLACE "[" "(" content "${content}")
    string(REPLACE "]" ")" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      resolve_include("${file}" "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" target)
      if(target MATCHES "${forbidden_regex}")
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
        string(STRIP "${line}" line)
        list(APPEND violations "${rel}:${number}: ${line} -> ${target} (${why})")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

set(setup_files "")
foreach(dir IN LISTS setup_dirs)
  file(GLOB_RECURSE found "${SOURCE_DIR}/${dir}/*.cpp" "${SOURCE_DIR}/${dir}/*.h")
  list(APPEND setup_files ${found})
endforeach()
file(GLOB shared_platform_files "${SOURCE_DIR}/platform/*.cpp" "${SOURCE_DIR}/platform/*.h")
file(GLOB_RECURSE ui_files "${SOURCE_DIR}/platform/ui/*.cpp" "${SOURCE_DIR}/platform/ui/*.h")
file(GLOB_RECURSE backend_files "${SOURCE_DIR}/platform/sim/*.cpp" "${SOURCE_DIR}/platform/sim/*.h")

string(JOIN "|" setup_alternatives ${setup_dirs})
set(sim_target "^platform/sim/")
set(setup_target "^(${setup_alternatives})/")

check_files("${setup_files}" "${sim_target}" "the setup reaches Windows through the platform API only")
check_files("${shared_platform_files};${ui_files}" "${sim_target}" "shared by every backend")
check_files("${shared_platform_files};${ui_files};${backend_files}" "${setup_target}"
            "the platform never depends on the setup")

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layer rules broken (docs/architecture.md):\n  ${text}")
endif()
