# Cross-building the Windows program with Debian's mingw-w64 (the -posix compilers: the code
# uses std::thread). VALDORO_WINDOWS_ARCH picks the target: i686 (the shipped program) or
# x86_64 (the build the tests run under Wine).
if(NOT VALDORO_WINDOWS_ARCH)
  set(VALDORO_WINDOWS_ARCH i686)
endif()
set(VALDORO_WINDOWS_ARCH ${VALDORO_WINDOWS_ARCH} CACHE STRING "i686 or x86_64")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VALDORO_WINDOWS_ARCH})
set(triple ${VALDORO_WINDOWS_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(VALDORO_PLATFORM win32 CACHE STRING "" FORCE)
