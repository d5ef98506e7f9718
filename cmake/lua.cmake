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
