# MinGW-w64 for i686: the shipped .sem files and semhost.exe.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SE_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${SE_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${SE_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${SE_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${SE_MINGW_PREFIX}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${SE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Installed beside the framework's package (lib/cmake/se_sdk2), this file is
# all a module project names: find_package(se_sdk2) then finds the package
# here, outside the cross compiler's root.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/se_sdk2Config.cmake")
  set(se_sdk2_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE PATH "The installed se_sdk2 package")
endif()
