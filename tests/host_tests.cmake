# The stand-in host as a script author uses it: host_<name> passes when the
# script's output matches PASS. PASS_WIN32 is what it prints on 32-bit
# Windows: given, it runs there too, as host_<name>_win32. (Exit statuses are
# the docs_bench_ tests', tests/examples.cmake.)
function(add_host_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PASS;PASS_WIN32" "ARGS")
  duvex_add_test(host_${name} COMMAND duvexhost ${arg_ARGS})
  set_tests_properties(host_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${arg_PASS}")
  if(arg_PASS_WIN32)
    duvex_add_test(host_${name}_win32 IN_WIN32 COMMAND duvexhost ${arg_ARGS})
    set_tests_properties(host_${name}_win32 PROPERTIES PASS_REGULAR_EXPRESSION "${arg_PASS_WIN32}")
  endif()
endfunction()

add_host_test(chunk_sees_the_plugin
  ARGS -e "print(type(Duvex), Duvex.KEY32, _tblErrorMessages[12041])"
  PASS "^table\t1\tFile system redirection not supported\\.")
add_host_test(argument_error_is_formatted_with_the_line
  ARGS -e "print(pcall(Duvex.RegistryGetValue))"
  PASS "false\t\\(command line\\):1: 5 arguments required\\.")
add_host_test(last_error_reaches_the_script
  ARGS -e "Application.SetLastError(1603) print(Application.GetLastError(), _tblErrorMessages[1603] ~= nil)"
  PASS "^1603\ttrue")

# The examples the README points script authors to. On 32-bit Windows there
# is no redirector to switch, and the 32-bit view reads the 64-bit view's key.
add_host_test(example_fs_redirection
  ARGS "${DUVEX_SOURCE_DIR}/examples/fs_redirection.lua"
  PASS "redirection off: 64-bit \\(x64\\).*RevertFsRedirection\\(\\) +result 0, last error 0"
  PASS_WIN32 "DisableFsRedirection\\(\\) +result 1, last error 12042 .*\
redirection still on, Disable failed: 32-bit \\(x86\\).*RevertFsRedirection\\(\\) +result 1, last error 12043 ")
add_host_test(example_registry_views
  ARGS "${DUVEX_SOURCE_DIR}/examples/registry_views.lua"
  PASS "RegistryDoesKeyExist KEY32 +false.*RegistryDeleteTree KEY64 +0, last error 0"
  PASS_WIN32 "RegistryDoesKeyExist KEY32 +true.*\
RegistryGetValue KEY32 Text +\"written through KEY64\".*RegistryDeleteTree KEY64 +0, last error 0")

# A registration that raises is reported with the plug-in's path and the
# message, and the host ends with status 1.
duvex_add_test(host_registration_error_is_reported
  COMMAND sh -c "\"$1\" \"$2\" --plugin \"$3\" -e 'print(1)'; echo \"status $?\"" registration
          "${DUVEX_SOURCE_DIR}/scripts/wine-run" "$<TARGET_FILE:duvexhost>" raising_registration.lmd)
set_tests_properties(host_registration_error_is_reported PROPERTIES PASS_REGULAR_EXPRESSION
  "duvexhost: cannot register the actions of raising_registration\\.lmd: the fixture's registration raises\r?\nstatus 1\r?\n$")

# A script that fills Lua's memory down to pieces of 16 bytes, then calls an
# action with a SubKey of 64 MiB and a read with long names: each answers or
# raises "not enough memory", and the script runs on.
add_host_test(memory_filled_script_runs_on
  ARGS "${DUVEX_SOURCE_DIR}/tests/scripts/memory_filled.lua"
  PASS "RegistryDoesKeyExist\t(true\t(true|false)|false\tnot enough memory)\r?\nRegistryGetValue\t(true\t[^\n]*|false\tnot enough memory)\r?\nthe script ran on")

# The self-test's probe chunk alone in the bench's state (and with io and os
# removed), as a host vendor runs it, and its verdict function's cases.
add_host_test(selftest_verdicts
  ARGS "${DUVEX_SOURCE_DIR}/tests/scripts/selftest_verdicts.lua" "${DUVEX_SOURCE_DIR}/host/duvex-selftest.lua"
  PASS "(^|\n)[0-9]+ passed, 0 failed"
  PASS_WIN32 "(^|\n)[0-9]+ passed, 0 failed")

# The journal and the files made from it may hold what a script wrote: their
# Unix files, as Wine makes them from the DACL the bench gives, grant others
# nothing. Stated from this system, which Windows code cannot do.
find_program(SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
duvex_add_test(host_journal_file_modes WIN32_TOO
  COMMAND "${SYSTEM_PYTHON3}" "${CMAKE_CURRENT_SOURCE_DIR}/scripts/journal_file_modes.py"
          "${DUVEX_SOURCE_DIR}/scripts/wine-run" "$<TARGET_FILE:duvexhost>")
