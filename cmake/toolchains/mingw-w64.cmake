# Cross-compiles for Windows with mingw-w64 on the processor the including file names, in the
# win32 thread model (the stub starts no threads, and winpthreads stays out). Programs link their C
# and C++ runtimes statically, so they import only DLLs every Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(_tarvos_mingw ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_tarvos_mingw}-gcc-win32 ${_tarvos_mingw}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_tarvos_mingw}-g++-win32 ${_tarvos_mingw}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_tarvos_mingw}-windres REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${_tarvos_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
