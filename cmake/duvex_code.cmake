# The code the product's binaries are linked from:
#   duvex_rules             how script numbers choose a root key, a view and the
#                           type a value is written as, and the value codec:
#                           neither Lua nor the binding layer, so the stand-in
#                           host's checks and trace apply the plug-in's own code
#                           (the host's own check of REG_BINARY text is a unit
#                           that the module does not link)
#   duvex_core              the rest of the plug-in but its exports
#   duvex_host_environment  the globals a host gives every Lua state, and the
#                           bench's direct reads of the registry, which the
#                           checks and the self-test share
#   duvex_host_watch        the stand-in host's checks and trace
#   duvex_host_self_test    the stand-in host's --self-test and its journal
# The product links them into Duvex.lmd and duvexhost.exe; the tests build them
# a second time with their own compilers, since objects of the two threading
# flavours of the runtime do not mix in one program. Needs the target lua51.
get_filename_component(duvex_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Windows XP is the oldest platform the product runs on: with these the
# headers declare nothing newer, so a later function can only be reached
# through a lookup at run time, never through an import table. Private to the
# product's own code: the programs that test it may call what they like.
set(duvex_oldest_windows _WIN32_WINNT=0x0501 WINVER=0x0501)

set(duvex_rule_sources
  "${duvex_source_dir}/actions/registry/binary_token_flaws.cpp"
  "${duvex_source_dir}/actions/registry/data_encoding.cpp"
  "${duvex_source_dir}/actions/registry/key_rules.cpp"
  "${duvex_source_dir}/actions/registry/number_rules.cpp"
  "${duvex_source_dir}/actions/registry/value_codec.cpp")
add_library(duvex_rules STATIC ${duvex_rule_sources})
target_include_directories(duvex_rules PUBLIC "${duvex_source_dir}")
target_compile_options(duvex_rules PRIVATE -Wall -Wextra)
target_compile_definitions(duvex_rules PRIVATE ${duvex_oldest_windows})
target_compile_definitions(duvex_rules PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX)

file(GLOB duvex_sources CONFIGURE_DEPENDS
  "${duvex_source_dir}/binding/*.cpp" "${duvex_source_dir}/actions/*.cpp"
  "${duvex_source_dir}/actions/registry/*.cpp" "${duvex_source_dir}/plugin/*.cpp")
# The functions the host calls by name, which only the module itself links.
set(duvex_export_sources
  "${duvex_source_dir}/plugin/exports.cpp" "${duvex_source_dir}/plugin/exports_catalogue.cpp"
  "${duvex_source_dir}/plugin/exports_help.cpp" "${duvex_source_dir}/plugin/exports_identity.cpp")
list(REMOVE_ITEM duvex_sources ${duvex_rule_sources} ${duvex_export_sources})

add_library(duvex_core OBJECT ${duvex_sources})
target_include_directories(duvex_core PUBLIC "${duvex_source_dir}")
target_compile_options(duvex_core PRIVATE -Wall -Wextra)
target_compile_definitions(duvex_core PRIVATE ${duvex_oldest_windows})
target_compile_definitions(duvex_core PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(duvex_core PUBLIC duvex_rules lua51 advapi32 shlwapi user32)

add_library(duvex_host_environment STATIC
  "${duvex_source_dir}/host/host_environment.cpp" "${duvex_source_dir}/host/plugin_module.cpp"
  "${duvex_source_dir}/host/system_message.cpp" "${duvex_source_dir}/host/direct_reads.cpp")
target_include_directories(duvex_host_environment PUBLIC "${duvex_source_dir}")
target_compile_options(duvex_host_environment PRIVATE -Wall -Wextra)
target_compile_definitions(duvex_host_environment PRIVATE ${duvex_oldest_windows})
target_link_libraries(duvex_host_environment PUBLIC lua51)

add_library(duvex_host_watch STATIC
  "${duvex_source_dir}/host/action_shapes.cpp" "${duvex_source_dir}/host/action_watch.cpp"
  "${duvex_source_dir}/host/bench_options.cpp" "${duvex_source_dir}/host/file_names.cpp"
  "${duvex_source_dir}/host/run_end.cpp"
  "${duvex_source_dir}/host/call_checks.cpp" "${duvex_source_dir}/host/data_checks.cpp"
  "${duvex_source_dir}/host/same_item.cpp"
  "${duvex_source_dir}/host/value_follow.cpp"
  "${duvex_source_dir}/host/change_record.cpp"
  "${duvex_source_dir}/host/registry_state.cpp" "${duvex_source_dir}/host/change_undo.cpp"
  "${duvex_source_dir}/host/leftovers.cpp" "${duvex_source_dir}/host/draft_uninstaller.cpp"
  "${duvex_source_dir}/host/net_state.cpp" "${duvex_source_dir}/host/reg_file.cpp"
  "${duvex_source_dir}/host/undo_reg_files.cpp"
  "${duvex_source_dir}/host/registry_names.cpp" "${duvex_source_dir}/host/script_values.cpp")
target_compile_options(duvex_host_watch PRIVATE -Wall -Wextra)
target_compile_definitions(duvex_host_watch PRIVATE ${duvex_oldest_windows})
target_link_libraries(duvex_host_watch PUBLIC duvex_host_environment duvex_rules
  duvex_host_self_test)

add_library(duvex_host_self_test STATIC
  "${duvex_source_dir}/host/self_test.cpp" "${duvex_source_dir}/host/self_test_direct.cpp"
  "${duvex_source_dir}/host/journal.cpp")
target_compile_options(duvex_host_self_test PRIVATE -Wall -Wextra)
target_compile_definitions(duvex_host_self_test PRIVATE ${duvex_oldest_windows})
target_link_libraries(duvex_host_self_test PUBLIC duvex_host_environment advapi32 version)
