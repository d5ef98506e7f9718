# The stand-in host as a script author uses it. PASS_WIN32 is what the
# script prints on 32-bit Windows: given, it runs there too, as
# host_<name>_win32.
function(add_host_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PASS;PASS_WIN32;FAIL" "ARGS")
  add_test(NAME host_${name} COMMAND duvexhost ${arg_ARGS} WORKING_DIRECTORY "${DUVEX_PRODUCT_DIR}")
  if(arg_PASS)
    set_tests_properties(host_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${arg_PASS}")
  endif()
  if(arg_FAIL)
    set_tests_properties(host_${name} PROPERTIES WILL_FAIL TRUE)
  endif()
  if(arg_PASS_WIN32)
    add_test(NAME host_${name}_win32 COMMAND duvexhost ${arg_ARGS}
             WORKING_DIRECTORY "${DUVEX_PRODUCT_DIR}")
    set_tests_properties(host_${name}_win32 PROPERTIES ENVIRONMENT ${on_32_bit_windows}
                         PASS_REGULAR_EXPRESSION "${arg_PASS_WIN32}")
  endif()
endfunction()

add_host_test(chunk_sees_the_plugin
  ARGS -e "print(type(Duvex), Duvex.KEY32, _tblErrorMessages[12041])"
  PASS "^table\t1\tFile system redirection not supported\\.")
add_host_test(runs_a_script_with_arguments
  ARGS "${DUVEX_SOURCE_DIR}/tests/scripts/echo_arguments.lua" one two
  PASS "one,two,echo_arguments.lua")
add_host_test(script_error_ends_the_host FAIL TRUE ARGS -e "error('stop here')")
add_host_test(argument_error_is_formatted_with_the_line
  ARGS -e "print(pcall(Duvex.RegistryGetValue))"
  PASS "false\t\\(command line\\):1: 5 arguments required\\.")
add_host_test(last_error_reaches_the_script
  ARGS -e "Application.SetLastError(1603) print(Application.GetLastError(), _tblErrorMessages[1603] ~= nil)"
  PASS "^1603\ttrue")
add_host_test(missing_plugin_is_reported FAIL TRUE ARGS --plugin nowhere.lmd -e "print(1)")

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

# The interactive prompt, fed from standard input.
add_test(NAME host_prompt_runs_chunks
  COMMAND sh -c "printf 'x = 41\\n=x + 1\\n=Duvex.KEY32\\n' | \"$1\" \"$2\"" prompt
          "${DUVEX_SOURCE_DIR}/scripts/wine-run" "$<TARGET_FILE:duvexhost>")
set_tests_properties(host_prompt_runs_chunks PROPERTIES PASS_REGULAR_EXPRESSION "> > 42\r?\n> 1\r?\n")

# A registration that raises is reported with the plug-in's path and the
# message, and the host ends with status 1.
add_test(NAME host_registration_error_is_reported
  COMMAND sh -c "\"$1\" \"$2\" --plugin \"$3\" -e 'print(1)'; echo \"status $?\"" registration
          "${DUVEX_SOURCE_DIR}/scripts/wine-run" "$<TARGET_FILE:duvexhost>" raising_registration.lmd
  WORKING_DIRECTORY "${DUVEX_PRODUCT_DIR}")
set_tests_properties(host_registration_error_is_reported PROPERTIES PASS_REGULAR_EXPRESSION
  "duvexhost: cannot register the actions of raising_registration\\.lmd: the fixture's registration raises\r?\nstatus 1")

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
