# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads, for
# std::thread). Everything is linked statically, so the executables and the
# plug-in need no MinGW DLLs beside them. The Windows builds of the libraries
# that Debian's JUCE expects from the system come from scripts/windows.sh deps.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (mingw_triplet x86_64-w64-mingw32)
set (CMAKE_C_COMPILER   ${mingw_triplet}-gcc-posix)
set (CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set (CMAKE_RC_COMPILER  ${mingw_triplet}-windres)

get_filename_component (LUMVARELLA_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/install" ABSOLUTE)

set (CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} "${LUMVARELLA_WINDOWS_DEPS}")
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set (ENV{PKG_CONFIG_LIBDIR} "${LUMVARELLA_WINDOWS_DEPS}/lib/pkgconfig:/usr/${mingw_triplet}/lib/pkgconfig")
set (ENV{PKG_CONFIG_SYSROOT_DIR} "")

set (CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
