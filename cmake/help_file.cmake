# The documentation for script authors, built into build/ as part of the
# normal build: the compiled help file Duvex.chm (by help/build-chm, beside
# Duvex.lmd) and the read-me README-scripts.txt (from docs/README-scripts.txt.in,
# with the project's version). Both show the example scripts of docs/examples/,
# put in by docs/insert-examples, which the tests run.
file(GLOB duvex_example_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/docs/examples/*.lua")
set(duvex_example_tool "${CMAKE_SOURCE_DIR}/docs/insert-examples")

set(duvex_help_file "${CMAKE_BINARY_DIR}/Duvex.chm")
file(GLOB_RECURSE duvex_help_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/help/*")
add_custom_command(OUTPUT "${duvex_help_file}"
  COMMAND "${CMAKE_SOURCE_DIR}/help/build-chm" "${CMAKE_BINARY_DIR}"
  DEPENDS ${duvex_help_sources} ${duvex_example_sources} "${duvex_example_tool}"
  COMMENT "Compiling the help file Duvex.chm"
  VERBATIM)
add_custom_target(duvex_help ALL DEPENDS "${duvex_help_file}")

set(duvex_readme_template "${CMAKE_SOURCE_DIR}/docs/README-scripts.txt.in")
set(duvex_readme_file "${CMAKE_BINARY_DIR}/README-scripts.txt")
add_custom_command(OUTPUT "${duvex_readme_file}"
  COMMAND "${duvex_example_tool}" --text --version "${PROJECT_VERSION}"
          "${CMAKE_SOURCE_DIR}/docs/examples" "${duvex_readme_template}" "${duvex_readme_file}"
  # The version lives in the top CMakeLists.txt: a new one rewrites the read-me.
  DEPENDS "${duvex_readme_template}" ${duvex_example_sources} "${duvex_example_tool}"
          "${CMAKE_SOURCE_DIR}/CMakeLists.txt"
  COMMENT "Writing the script authors' read-me README-scripts.txt"
  VERBATIM)
add_custom_target(duvex_readme ALL DEPENDS "${duvex_readme_file}")
