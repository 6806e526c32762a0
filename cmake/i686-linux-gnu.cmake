# A static 32-bit x86 build with Debian's cross compiler (package g++-i686-linux-gnu), for the
# older PCs these adapters sit in. Use: cmake -S . -B build-i686
#   -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# Libraries and headers come from the cross tree; header-only packages and their CMake files
# (nlohmann_json) from the host's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Every program is linked statically, so that it runs on any 32-bit distribution; the build's
# own generators then run on the 64-bit host as well.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(VBFLASH_CROSS_I686 ON)
