# The GoogleTest programs: the POSIX threading flavour of the compilers gives
# the C++ thread library GoogleTest needs. They link it statically and run the
# product's own Duvex.lmd, duvexhost.exe and lua5.1.dll.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
include("${CMAKE_CURRENT_LIST_DIR}/i686-w64-mingw32-common.cmake")
