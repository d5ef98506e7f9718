# The product: Duvex.lmd, the stand-in host and lua5.1.dll, cross-compiled for
# 32-bit Windows with the win32 threading flavour of the compilers. Its
# runtime needs nothing newer than Windows XP and carries no thread library
# (the POSIX flavour links winpthreads, which imports post-XP functions).
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
# windres preprocesses with the unsuffixed gcc, which Debian's alternatives
# may point at either flavour: name the one the product builds with, so the
# alternatives cannot change the resources' bytes. Given a preprocessor,
# windres passes it none of its default arguments.
set(CMAKE_RC_FLAGS_INIT "--preprocessor=i686-w64-mingw32-gcc-win32 --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED")
include("${CMAKE_CURRENT_LIST_DIR}/i686-w64-mingw32-common.cmake")
