# cmake -P pack_release.cmake: stages the release files (see release.cmake)
# in STAGING and packs them into the zip file ARCHIVE. Every entry carries
# one fixed time, so the same files give the same archive.
file(REMOVE_RECURSE "${STAGING}")
file(MAKE_DIRECTORY "${STAGING}/examples" "${STAGING}/editor" "${STAGING}/duvexhost")
file(COPY ${ROOT_FILES} DESTINATION "${STAGING}")
file(COPY ${EXAMPLES} DESTINATION "${STAGING}/examples")
file(COPY ${EDITOR_FILES} DESTINATION "${STAGING}/editor")
file(COPY ${BENCH_FILES} DESTINATION "${STAGING}/duvexhost")
configure_file("${LUA_COPYRIGHT}" "${STAGING}/duvexhost/Lua-COPYRIGHT.txt" COPYONLY)

file(GLOB_RECURSE entries RELATIVE "${STAGING}" "${STAGING}/*")
list(SORT entries)
file(REMOVE "${ARCHIVE}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${ARCHIVE}" --format=zip "--mtime=2026-01-01 00:00:00 UTC"
          -- ${entries}
  WORKING_DIRECTORY "${STAGING}"
  RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "packing ${ARCHIVE} failed")
endif()
