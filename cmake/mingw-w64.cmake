# Cross build of corvadel.exe for 64-bit Windows with Debian's MinGW-w64 compiler
# (package g++-mingw-w64-x86-64):
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
# The run reads the next table on a second thread (std::thread). Debian's default
# compilers use the win32 thread model, which in GCC 12 has no std::thread; the -posix
# ones (same package) have it, through winpthreads, linked in below. Elsewhere the plain
# names are taken as they are (MSYS2's and Fedora's use the posix model already).
find_program(CORVADEL_MINGW_POSIX_CXX ${mingw_prefix}-g++-posix NO_CMAKE_FIND_ROOT_PATH)
if(CORVADEL_MINGW_POSIX_CXX)
  set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
else()
  set(CMAKE_C_COMPILER ${mingw_prefix}-gcc)
  set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++)
endif()
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and the thread library linked in: corvadel.exe needs no DLL
# beside it, only those every Windows system has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here can run on this machine through Wine, if it is installed.
find_program(CORVADEL_WINE wine)
if(CORVADEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVADEL_WINE})
endif()
