# The compiled help file Duvex.chm, built from help/ by help/build-chm into
# build/, beside Duvex.lmd, as part of the normal build.
set(duvex_help_file "${CMAKE_BINARY_DIR}/Duvex.chm")
file(GLOB_RECURSE duvex_help_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/help/*")
add_custom_command(OUTPUT "${duvex_help_file}"
  COMMAND "${CMAKE_SOURCE_DIR}/help/build-chm" "${CMAKE_BINARY_DIR}"
  DEPENDS ${duvex_help_sources}
  COMMENT "Compiling the help file Duvex.chm"
  VERBATIM)
add_custom_target(duvex_help ALL DEPENDS "${duvex_help_file}")
