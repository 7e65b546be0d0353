# Include rules between the layers (docs/architecture.md), run as a build step:
#   cmake -DSOURCE_DIR=... -P CheckLayers.cmake
# The setup's folders and the platform code shared by every backend never include the
# simulated backend; the platform never includes the setup.
set(setup_dirs app inspection download sqlserver database deployment uninstall)

set(violations "")
function(check_files files forbidden_regex why)
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(line MATCHES "${forbidden_regex}")
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
        string(STRIP "${line}" line)
        list(APPEND violations "${rel}: ${line} (${why})")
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
set(sim_include "[\"<]platform/sim/")
set(setup_include "[\"<](${setup_alternatives})/")

check_files("${setup_files}" "${sim_include}" "the setup reaches Windows through the platform API only")
check_files("${shared_platform_files};${ui_files}" "${sim_include}" "shared by every backend")
check_files("${shared_platform_files};${ui_files};${backend_files}" "${setup_include}"
            "the platform never depends on the setup")

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layer rules broken (docs/architecture.md):\n  ${text}")
endif()
