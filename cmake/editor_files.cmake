# The editor files for script authors, built into build/editor/ as part of the
# normal build and shipped in the release's editor/ folder: Duvex.d.lua, the
# definitions the Lua Language Server reads, and duvex.luacheckrc, a luacheck
# standard. docs/editor-files writes both from the action catalogue and
# resources/script_types.json, and stops the build on an action that only one
# of the two names.
set(duvex_editor_dir "${CMAKE_BINARY_DIR}/editor")
set(duvex_editor_files "${duvex_editor_dir}/Duvex.d.lua" "${duvex_editor_dir}/duvex.luacheckrc")
set(duvex_editor_tool "${CMAKE_SOURCE_DIR}/docs/editor-files")
set(duvex_editor_sources "${CMAKE_SOURCE_DIR}/resources/catalogue.xml"
    "${CMAKE_SOURCE_DIR}/resources/script_types.json")
add_custom_command(OUTPUT ${duvex_editor_files}
  COMMAND "${duvex_editor_tool}" ${duvex_editor_sources} "${duvex_editor_dir}"
  DEPENDS ${duvex_editor_sources} "${duvex_editor_tool}"
  COMMENT "Writing the editor files Duvex.d.lua and duvex.luacheckrc"
  VERBATIM)
add_custom_target(duvex_editor_files ALL DEPENDS ${duvex_editor_files})
