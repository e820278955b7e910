# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix thread model: the win32 one has no std::mutex or std::thread in GCC 12.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILLMAR_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLMAR_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLMAR_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLMAR_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLMAR_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
