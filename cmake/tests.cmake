# The tests, a project of their own in tests/ built with the POSIX flavour of
# the compilers into build/tests (their programs land in build/, beside the
# product they test). CTest in build/ runs them: the product's test file names
# their folder.
include(ExternalProject)
set(duvex_tests_dir "${CMAKE_BINARY_DIR}/tests")
ExternalProject_Add(duvex_tests
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/tests"
  BINARY_DIR "${duvex_tests_dir}"
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/i686-w64-mingw32-posix.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DDUVEX_PRODUCT_DIR=${CMAKE_BINARY_DIR}
    -DDUVEX_VERSION=${PROJECT_VERSION}
    -DDUVEX_LUA_IMPORT_LIBRARY=$<TARGET_LINKER_FILE:lua51>
    -DLUA_SOURCE_DIR=${LUA_SOURCE_DIR}
    -DDUVEX_HELP_FILE=${duvex_help_file}
    -DDUVEX_RELEASE_ARCHIVE=${duvex_release_archive}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS duvex duvexhost lua51 duvex_help duvex_editor_files duvex_release)

enable_testing()
file(WRITE "${CMAKE_BINARY_DIR}/duvex_tests.cmake" "subdirs(\"${duvex_tests_dir}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_BINARY_DIR}/duvex_tests.cmake")
