# cmake -P stage_release.cmake: copies the release files into a fresh folder
# STAGING. FILES is the list of "NAME-IN-ARCHIVE=SOURCE-FILE" entries of
# release.cmake; scripts/pack-release then packs the folder.
file(REMOVE_RECURSE "${STAGING}")
foreach(entry IN LISTS FILES)
  string(REGEX MATCH "^([^=]+)=(.+)$" matched "${entry}")
  if(NOT matched)
    message(FATAL_ERROR "release entry '${entry}' is not NAME=SOURCE")
  endif()
  configure_file("${CMAKE_MATCH_2}" "${STAGING}/${CMAKE_MATCH_1}" COPYONLY)
endforeach()
