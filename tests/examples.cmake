# The documentation's examples (docs/examples/*.lua), each run whole in the
# stand-in host as a test of its own: the file's own checks around the part the
# help and the read-me show fail the test when the example does not do what
# the pages say. The shared checks are loaded first and told which Windows the
# test runs on (harness.on_64bit_windows), so that every example runs on both
# kinds: as docs_example_<name> in the 64-bit prefix and as
# docs_example_<name>_win32 in the 32-bit one, with the answers a 32-bit
# Windows gives where they differ. Examples run under --check, so one that
# makes a mistake the host warns about fails (exit 3); an example that shows
# such a mistake on purpose says so in a line "-- test shows a mistake: WHY"
# and runs without it. Examples that use the same registry key name it in a
# line "-- test lock: NAME" and run one at a time in each prefix.
set(example_harness "${DUVEX_SOURCE_DIR}/docs/examples/support/harness.lua")
file(GLOB example_scripts CONFIGURE_DEPENDS "${DUVEX_SOURCE_DIR}/docs/examples/*.lua")

# Runs SCRIPT with the shared checks as test NAME, on 64-bit Windows unless
# WIN32 is given.
function(add_example_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "WIN32" "" "")
  file(STRINGS "${script}" shows_a_mistake REGEX "^-- test shows a mistake: ")
  set(check --check)
  if(shows_a_mistake)
    set(check)
  endif()
  set(on_64bit_windows true)
  set(lock_suffix "")
  if(arg_WIN32)
    set(on_64bit_windows false)
    set(lock_suffix "_win32")
  endif()
  set(prefix)
  if(arg_WIN32)
    set(prefix IN_WIN32)
  endif()
  duvex_add_test(${name} ${prefix}
    COMMAND duvexhost ${check}
            -e "harness = dofile([[${example_harness}]]) harness.on_64bit_windows = ${on_64bit_windows}"
            "${script}")
  # Each prefix has a registry of its own, so a lock holds within one prefix.
  file(STRINGS "${script}" locks REGEX "^-- test lock: ")
  list(TRANSFORM locks REPLACE "^-- test lock: (.*)" "\\1${lock_suffix}")
  if(locks)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

foreach(script IN LISTS example_scripts)
  get_filename_component(name "${script}" NAME_WE)
  add_example_test(docs_example_${name} "${script}")
  add_example_test(docs_example_${name}_win32 "${script}" WIN32)
endforeach()

# What the read-me and the help say about the plug-in beyond their examples,
# a table of claims run the same way on both kinds of Windows.
set(documented_claims "${CMAKE_CURRENT_SOURCE_DIR}/scripts/documented_claims.lua")
add_example_test(docs_claims "${documented_claims}")
add_example_test(docs_claims_win32 "${documented_claims}" WIN32)

# The read-me goes to Windows users: every line of it, as built and as the
# release archive carries it, ends in CR LF.
find_program(SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
duvex_add_test(docs_readme_line_ends NO_WINE
  COMMAND "${SYSTEM_PYTHON3}" "${CMAKE_CURRENT_SOURCE_DIR}/docs/check_readme_line_ends.py"
          "${DUVEX_PRODUCT_DIR}/README-scripts.txt" "${DUVEX_RELEASE_ARCHIVE}")
# ... and so does what docs/insert-examples writes from sources of any line ends.
duvex_add_test(docs_insert_examples_line_ends
  COMMAND "${SYSTEM_PYTHON3}" "${CMAKE_CURRENT_SOURCE_DIR}/docs/insert_examples_line_ends_test.py"
          "${DUVEX_SOURCE_DIR}/docs/insert-examples")

# The test bench's command line as the read-me, the help and README.md
# describe it: each test runs duvexhost with ARGS and passes when its output,
# followed by the line "exit status N", matches OUTPUT, and that line ends
# the output with the status EXIT.
function(add_bench_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;EXIT" "ARGS")
  duvex_add_test(docs_bench_${name}
    COMMAND sh -c "\"$@\"; echo \"exit status $?\"" bench
            "${DUVEX_SOURCE_DIR}/scripts/wine-run" "$<TARGET_FILE:duvexhost>" ${arg_ARGS})
  set_tests_properties(docs_bench_${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${arg_OUTPUT}(^|\n)exit status ${arg_EXIT}\r?\n$")
endfunction()

add_bench_test(help_prints_the_usage ARGS --help OUTPUT "usage: duvexhost .*" EXIT 0)
add_bench_test(h_prints_the_usage ARGS -h OUTPUT "usage: duvexhost .*" EXIT 0)
add_bench_test(unknown_option_is_a_usage_error ARGS --bogus OUTPUT "usage: duvexhost .*" EXIT 2)
add_bench_test(e_without_a_chunk_is_a_usage_error ARGS -e OUTPUT "usage: duvexhost .*" EXIT 2)
add_bench_test(plugin_path_is_loaded
  ARGS --plugin "${DUVEX_PRODUCT_DIR}/Duvex.lmd" -e "print(Duvex.KEY32)"
  OUTPUT "(^|\n)1\r?" EXIT 0)
add_bench_test(missing_plugin_exits_with_1
  ARGS --plugin nowhere.lmd -e "print(1)" OUTPUT "cannot load nowhere\\.lmd.*" EXIT 1)
add_bench_test(error_exits_with_1 ARGS -e "error('stop here')" OUTPUT "stop here.*" EXIT 1)
add_bench_test(script_gets_arg_and_dots
  ARGS "${DUVEX_SOURCE_DIR}/tests/scripts/bench_arguments.lua" one two
  OUTPUT "one\ttwo\t2\tone\ttwo\tbench_arguments\\.lua\r?" EXIT 0)
