# The plug-in's code apart from its exports, as the object library duvex_core,
# and the environment a host gives every Lua state, as duvex_host_environment.
# The product links them into Duvex.lmd and duvexhost.exe; the tests build them
# a second time with their own compilers, since objects of the two threading
# flavours of the runtime do not mix in one program. Needs the target lua51.
get_filename_component(duvex_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

file(GLOB duvex_sources CONFIGURE_DEPENDS
  "${duvex_source_dir}/binding/*.cpp" "${duvex_source_dir}/actions/*.cpp"
  "${duvex_source_dir}/actions/registry/*.cpp" "${duvex_source_dir}/plugin/*.cpp")
list(FILTER duvex_sources EXCLUDE REGEX "/plugin/exports[^/]*\\.cpp$")
file(GLOB duvex_export_sources CONFIGURE_DEPENDS "${duvex_source_dir}/plugin/exports*.cpp")

add_library(duvex_core OBJECT ${duvex_sources})
target_include_directories(duvex_core PUBLIC "${duvex_source_dir}")
target_compile_options(duvex_core PRIVATE -Wall -Wextra)
target_compile_definitions(duvex_core PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(duvex_core PUBLIC lua51 advapi32 shlwapi user32)

add_library(duvex_host_environment STATIC
  "${duvex_source_dir}/host/host_environment.cpp" "${duvex_source_dir}/host/plugin_module.cpp")
target_include_directories(duvex_host_environment PUBLIC "${duvex_source_dir}")
target_compile_options(duvex_host_environment PRIVATE -Wall -Wextra)
target_link_libraries(duvex_host_environment PUBLIC lua51)
