# The release archive build/Duvex-<version>.zip, part of every build:
#   Duvex.lmd, Duvex.chm        the plug-in to install and its help file
#   README-scripts.txt          the script authors' read-me
#   examples/                   the example scripts
#   editor/                     the editor files Duvex.d.lua and duvex.luacheckrc
#   duvexhost/                  the test bench: the stand-in host with the
#                               lua5.1.dll it runs on, its own copy of
#                               Duvex.lmd and Lua's copyright notice
set(duvex_release_archive "${CMAKE_BINARY_DIR}/Duvex-${PROJECT_VERSION}.zip")
set(duvex_scripts_readme "${duvex_readme_file}")
file(GLOB duvex_example_scripts CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/examples/*.lua")

add_custom_command(OUTPUT "${duvex_release_archive}"
  COMMAND "${CMAKE_COMMAND}"
    "-DARCHIVE=${duvex_release_archive}"
    "-DSTAGING=${CMAKE_BINARY_DIR}/release"
    "-DROOT_FILES=$<TARGET_FILE:duvex>;${duvex_help_file};${duvex_scripts_readme}"
    "-DEXAMPLES=${duvex_example_scripts}"
    "-DEDITOR_FILES=${duvex_editor_files}"
    "-DBENCH_FILES=$<TARGET_FILE:duvexhost>;$<TARGET_FILE:lua51>;$<TARGET_FILE:duvex>"
    "-DLUA_COPYRIGHT=${LUA_SOURCE_DIR}/../COPYRIGHT"
    -P "${CMAKE_SOURCE_DIR}/cmake/pack_release.cmake"
  DEPENDS duvex duvexhost lua51 duvex_help duvex_readme "${duvex_help_file}" "${duvex_scripts_readme}"
          duvex_editor_files ${duvex_editor_files}
          ${duvex_example_scripts} "${CMAKE_SOURCE_DIR}/cmake/pack_release.cmake"
  COMMENT "Packing ${duvex_release_archive}"
  VERBATIM)
add_custom_target(duvex_release ALL DEPENDS "${duvex_release_archive}")
