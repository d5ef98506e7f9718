# Lua 5.1.5 from Debian's source package, built as the host's lua5.1.dll.
# The plug-in imports the Lua C API from this DLL and carries no copy of Lua.
set(LUA_SOURCE_DIR "${CMAKE_SOURCE_DIR}/.cache/lua5.1/src" CACHE PATH "Lua 5.1 source folder")
if(NOT EXISTS "${LUA_SOURCE_DIR}/lua.h")
  message(FATAL_ERROR "No Lua 5.1 source in ${LUA_SOURCE_DIR}: run scripts/setup first")
endif()

file(GLOB lua_sources "${LUA_SOURCE_DIR}/l*.c")
list(REMOVE_ITEM lua_sources "${LUA_SOURCE_DIR}/lua.c" "${LUA_SOURCE_DIR}/luac.c")

add_library(lua51 SHARED ${lua_sources})
set_target_properties(lua51 PROPERTIES PREFIX "" OUTPUT_NAME "lua5.1" C_STANDARD 99)
target_compile_definitions(lua51 PUBLIC LUA_BUILD_AS_DLL)
target_include_directories(lua51 SYSTEM PUBLIC "${LUA_SOURCE_DIR}")
# Lua's own sources are not ours to warn about.
target_compile_options(lua51 PRIVATE -w)

# lua5.1.dll's version resource takes Lua's release ("Lua 5.1.5") and
# copyright from lua.h itself.
file(STRINGS "${LUA_SOURCE_DIR}/lua.h" lua_release_line REGEX "^#define[ \t]+LUA_RELEASE[ \t]")
file(STRINGS "${LUA_SOURCE_DIR}/lua.h" lua_copyright_line REGEX "^#define[ \t]+LUA_COPYRIGHT[ \t]")
if(NOT lua_release_line MATCHES "\"Lua ([0-9]+)\\.([0-9]+)(\\.([0-9]+))?\"")
  message(FATAL_ERROR "No LUA_RELEASE \"Lua X.Y.Z\" in ${LUA_SOURCE_DIR}/lua.h")
endif()
set(lua_version_major "${CMAKE_MATCH_1}")
set(lua_version_minor "${CMAKE_MATCH_2}")
set(lua_version_patch "${CMAKE_MATCH_4}")
if(lua_version_patch STREQUAL "")
  set(lua_version_patch 0)
endif()
if(NOT lua_copyright_line MATCHES "\"([^\"]+)\"")
  message(FATAL_ERROR "No LUA_COPYRIGHT text in ${LUA_SOURCE_DIR}/lua.h")
endif()
set(lua_copyright "${CMAKE_MATCH_1}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/lua51_version.h.in" generated/lua51_version.h @ONLY)
target_sources(lua51 PRIVATE "${CMAKE_CURRENT_LIST_DIR}/lua51.rc")
target_include_directories(lua51 PRIVATE "${CMAKE_BINARY_DIR}/generated")
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/lua51.rc" PROPERTIES OBJECT_DEPENDS
  "${CMAKE_BINARY_DIR}/generated/lua51_version.h")
