# The release archive build/Duvex-<version>.zip, part of every build, with
# build/Duvex-<version>.zip.sha256 beside it. What it holds is the one list
# duvex_release_files below, each entry "NAME-IN-ARCHIVE=SOURCE-FILE":
#   Duvex.lmd, Duvex.chm        the plug-in to install and its help file
#   README-scripts.txt          the script authors' read-me
#   examples/                   the example scripts
#   editor/                     the editor files Duvex.d.lua and duvex.luacheckrc
#   duvexhost/                  the test bench: the stand-in host with the
#                               lua5.1.dll it runs on, its own copy of
#                               Duvex.lmd, Lua's copyright notice and the
#                               self-test's probe chunk duvex-selftest.lua
#   LICENSE                     the project's terms (MIT)
#   RUNTIME-NOTICES.txt         the notices of the compiler runtime linked
#                               into the binaries
#   CHANGELOG.md                what each release holds and changes
# scripts/pack-release adds SHA256SUMS, the checksum of every other file.
set(duvex_release_archive "${CMAKE_BINARY_DIR}/Duvex-${PROJECT_VERSION}.zip")
set(duvex_release_staging "${CMAKE_BINARY_DIR}/release")
set(duvex_release_packer "${CMAKE_SOURCE_DIR}/scripts/pack-release")
file(GLOB duvex_example_scripts CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/examples/*.lua")

set(duvex_release_files
  "Duvex.lmd=$<TARGET_FILE:duvex>"
  "Duvex.chm=${duvex_help_file}"
  "README-scripts.txt=${duvex_readme_file}"
  "LICENSE=${CMAKE_SOURCE_DIR}/LICENSE"
  "RUNTIME-NOTICES.txt=${CMAKE_SOURCE_DIR}/RUNTIME-NOTICES.txt"
  "CHANGELOG.md=${CMAKE_SOURCE_DIR}/CHANGELOG.md"
  "duvexhost/duvexhost.exe=$<TARGET_FILE:duvexhost>"
  "duvexhost/lua5.1.dll=$<TARGET_FILE:lua51>"
  "duvexhost/Duvex.lmd=$<TARGET_FILE:duvex>"
  "duvexhost/Lua-COPYRIGHT.txt=${LUA_SOURCE_DIR}/../COPYRIGHT"
  "duvexhost/duvex-selftest.lua=${CMAKE_SOURCE_DIR}/host/duvex-selftest.lua")
foreach(editor_file IN LISTS duvex_editor_files)
  get_filename_component(editor_name "${editor_file}" NAME)
  list(APPEND duvex_release_files "editor/${editor_name}=${editor_file}")
endforeach()
foreach(example IN LISTS duvex_example_scripts)
  get_filename_component(example_name "${example}" NAME)
  list(APPEND duvex_release_files "examples/${example_name}=${example}")
endforeach()

set(duvex_release_sources "")
foreach(entry IN LISTS duvex_release_files)
  string(REGEX REPLACE "^[^=]*=" "" source "${entry}")
  list(APPEND duvex_release_sources "${source}")
endforeach()

add_custom_command(OUTPUT "${duvex_release_archive}" "${duvex_release_archive}.sha256"
  COMMAND "${CMAKE_COMMAND}" "-DSTAGING=${duvex_release_staging}"
    "-DFILES=${duvex_release_files}" -P "${CMAKE_SOURCE_DIR}/cmake/stage_release.cmake"
  COMMAND "${duvex_release_packer}" "${duvex_release_staging}" "${duvex_release_archive}"
  DEPENDS duvex duvexhost lua51 duvex_help duvex_readme duvex_editor_files ${duvex_release_sources}
          "${CMAKE_SOURCE_DIR}/cmake/stage_release.cmake" "${duvex_release_packer}"
  COMMENT "Packing ${duvex_release_archive}"
  VERBATIM)
add_custom_target(duvex_release ALL DEPENDS "${duvex_release_archive}")
