# The editor files of build/editor/ (cmake/editor_files.cmake): their
# generator on altered copies of its sources, Lua's own parser, the drift test
# in the stand-in host, and luacheck with the standard over the examples and
# over a table of mistakes (editor/luacheck_mistakes.txt), each case a run of
# its own. luacheck and luac5.1 are native programs (Debian's lua-check and
# lua5.1).
set(editor_dir "${DUVEX_PRODUCT_DIR}/editor")
set(editor_definitions "${editor_dir}/Duvex.d.lua")
set(editor_standard "${editor_dir}/duvex.luacheckrc")
find_program(LUACHECK luacheck PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(LUAC51 luac5.1 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

duvex_add_test(editor_files_generator_test NO_WINE
  COMMAND "${SYSTEM_PYTHON3}" "${CMAKE_CURRENT_SOURCE_DIR}/editor/editor_files_test.py"
          "${DUVEX_SOURCE_DIR}/docs/editor-files" "${DUVEX_SOURCE_DIR}/resources/catalogue.xml"
          "${DUVEX_SOURCE_DIR}/resources/script_types.json" "${editor_dir}")
duvex_add_test(editor_files_parse NO_WINE COMMAND "${LUAC51}" -p "${editor_definitions}" "${editor_standard}")
add_host_test(editor_files_drift
  ARGS "${DUVEX_SOURCE_DIR}/tests/scripts/editor_files_drift.lua"
       "${DUVEX_SOURCE_DIR}/resources/catalogue.xml" "${editor_definitions}" "${editor_standard}"
  PASS "^editor files agree with")

set(luacheck_run "${SYSTEM_PYTHON3}" "${CMAKE_CURRENT_SOURCE_DIR}/editor/luacheck_run.py"
    "${LUACHECK}" "${editor_standard}")
duvex_add_test(luacheck_examples NO_WINE COMMAND ${luacheck_run} examples
         "${DUVEX_SOURCE_DIR}/docs/examples" "${DUVEX_SOURCE_DIR}/examples")
set(luacheck_mistakes "${CMAKE_CURRENT_SOURCE_DIR}/editor/luacheck_mistakes.txt")
file(STRINGS "${luacheck_mistakes}" mistake_lines REGEX "^[a-z0-9_]+ \\|")
foreach(line IN LISTS mistake_lines)
  string(REGEX MATCH "^[a-z0-9_]+" mistake "${line}")
  duvex_add_test(luacheck_mistake_${mistake} NO_WINE
           COMMAND ${luacheck_run} mistake "${luacheck_mistakes}" "${mistake}")
endforeach()
