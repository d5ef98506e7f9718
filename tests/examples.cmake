# The documentation's examples (docs/examples/*.lua), each run whole in the
# stand-in host as a test of its own: the file's own checks around the part the
# help and the read-me show fail the test when the example does not do what
# the pages say. The shared checks are loaded first. Examples run under
# --check, so one that makes a mistake the host warns about fails (exit 3);
# an example that shows such a mistake on purpose says so in a line
# "-- test shows a mistake: WHY" and runs without it. Examples that use the
# same registry key name it in a line "-- test lock: NAME" and run one at a
# time.
set(example_harness "${DUVEX_SOURCE_DIR}/docs/examples/support/harness.lua")
file(GLOB example_scripts CONFIGURE_DEPENDS "${DUVEX_SOURCE_DIR}/docs/examples/*.lua")
foreach(script IN LISTS example_scripts)
  get_filename_component(name "${script}" NAME_WE)
  file(STRINGS "${script}" shows_a_mistake REGEX "^-- test shows a mistake: ")
  set(check --check)
  if(shows_a_mistake)
    set(check)
  endif()
  add_test(NAME docs_example_${name}
    COMMAND duvexhost ${check} -e "harness = dofile([[${example_harness}]])" "${script}"
    WORKING_DIRECTORY "${DUVEX_PRODUCT_DIR}")
  file(STRINGS "${script}" locks REGEX "^-- test lock: ")
  list(TRANSFORM locks REPLACE "^-- test lock: " "")
  if(locks)
    set_tests_properties(docs_example_${name} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endforeach()
