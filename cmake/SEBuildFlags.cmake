# Project-wide compiler settings. Warnings are errors everywhere.
add_compile_options(-Wall -Wextra -Werror)
# The bench preset turns the sanitizers off: its figures are of the real code.
option(SE_SANITIZE "Native builds run under ASan and UBSan" ON)

if(WIN32)
  # Release DLLs for users' hosts: no fast-math (NaN and infinity must behave),
  # dead code dropped, runtime linked statically so users need no further DLL.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--gc-sections)
elseif(SE_SANITIZE)
  # Native test build: every behaviour test runs under the sanitizers. GCC
  # leaves float-cast-overflow out of "undefined", so it is named.
  set(SE_SANITIZERS "address,undefined,float-cast-overflow")
  add_compile_options(-fsanitize=${SE_SANITIZERS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${SE_SANITIZERS} -fno-sanitize-recover=all)
  # Checked by sdk/se_sdk2/src/se_build_check.cpp: a build that silently lost
  # the sanitizers does not compile. (Clang 14, the fuzz build, does not
  # define __SANITIZE_ADDRESS__, which the check reads.)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_definitions(SE_EXPECT_SANITIZERS=1)
  endif()
endif()
