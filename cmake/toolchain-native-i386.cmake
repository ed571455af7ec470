# Linux x86 32-bit: every record has the host's exact layout.
#
# -m32 is part of the compiler command itself (CMake keeps the words after the
# compiler as its first argument), so it is on every compile and link line
# whatever a project passes as CMAKE_C_FLAGS or CMAKE_CXX_FLAGS.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc -m32)
set(CMAKE_CXX_COMPILER g++ -m32)
# Debian's i386 packages (GoogleTest, GoogleMock, Google Benchmark).
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
list(APPEND CMAKE_PREFIX_PATH /usr/lib/i386-linux-gnu/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Installed beside the framework's package (lib/cmake/se_sdk2), this file is
# all a module project names: find_package(se_sdk2) then finds the package here.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/se_sdk2Config.cmake")
  set(se_sdk2_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE PATH "The installed se_sdk2 package")
endif()
