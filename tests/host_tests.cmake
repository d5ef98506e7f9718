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
redirection off: 32-bit \\(x86\\).*RevertFsRedirection\\(\\) +result 1, last error 12043 ")
add_host_test(example_registry_views
  ARGS "${DUVEX_SOURCE_DIR}/examples/registry_views.lua"
  PASS "RegistryDoesKeyExist KEY32 +false.*RegistryDeleteTree KEY64 +0, last error 0"
  PASS_WIN32 "RegistryDoesKeyExist KEY32 +true.*\
RegistryGetValue KEY32 Text +\"written through KEY64\".*RegistryDeleteTree KEY64 +0, last error 0")

