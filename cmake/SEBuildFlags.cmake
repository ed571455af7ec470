# se_target_flags(<target>...)
#
# The compiler and linker settings of every program and library of this
# project, set on each target (nothing is global, so a target that was not
# given them is caught by se_check_target_flags). se_add_module calls it for
# both libraries of a module; every other CMakeLists calls it for its own
# targets. Warnings are on everywhere; they are errors where the build asks
# for it (SE_WARNINGS_AS_ERRORS).
include_guard(GLOBAL)

# This project's own builds make every warning an error. The installed
# package declares the option OFF before it reads this file, so a module
# author's unused function is a warning there, not a failed build; an author
# who wants the errors sets it ON.
option(SE_WARNINGS_AS_ERRORS "Warnings fail the build (-Werror)" ON)

# The bench preset turns the sanitizers off: its figures are of the real code.
# The installed package sets it from the framework variant a module links.
if(NOT DEFINED SE_SANITIZE)
  option(SE_SANITIZE "Native builds run under ASan and UBSan" ON)
endif()
# The sanitizers of a native SE_SANITIZE build. GCC leaves float-cast-overflow
# out of "undefined", so it is named. The link options are also what a
# program needs to link a library compiled with the compile options: the
# framework's libraries pass them on to whatever links them (sdk/se_sdk2).
set(SE_SANITIZER_COMPILE_OPTIONS -fsanitize=address,undefined,float-cast-overflow
                                 -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(SE_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined,float-cast-overflow
                              -fno-sanitize-recover=all)

# One floating-point model for every program and library of an x86 32-bit
# build: scalar float and double arithmetic in SSE2 registers, each operation
# rounded to its own type, and no contraction into fused multiply-adds. GCC
# and Clang for i686 otherwise compute in x87 registers with a 64-bit
# mantissa (or whatever precision the x87 control word holds), so a value
# kept in a register and the same value stored to memory compare unequal, and
# a result depends on where the compiler spilled it: the .so and the .sem of
# one module, and the native and Windows builds of the host that feeds and
# draws them, would not agree bit for bit. What this needs of the CPU and of
# the caller's floating-point state: docs/writing-a-module.md, "Floating
# point".
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86)$")
  set(SE_FP_OPTIONS -msse2 -mfpmath=sse -ffp-contract=off)
else()
  set(SE_FP_OPTIONS -ffp-contract=off)
endif()

function(se_target_flags)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${SE_FP_OPTIONS})
    if(SE_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    else()
      target_compile_options(${target} PRIVATE -Wall -Wextra)
    endif()
    # GCC 12 at -O2 and above warns falsely about "text" + std::string (its
    # bug 105329): the Release builds (bench, win32) meet it in the host's
    # libraries and the programs over them.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(WIN32)
      # Release DLLs and programs for users' machines: no fast-math (NaN and
      # infinity must behave), dead code dropped, runtime linked statically so
      # users need no further DLL.
      target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
      target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
                          -Wl,--gc-sections)
      set(expect_sanitizers 0)
    elseif(SE_SANITIZE)
      # Native test and fuzz builds: everything runs under the sanitizers.
      target_compile_options(${target} PRIVATE ${SE_SANITIZER_COMPILE_OPTIONS})
      target_link_options(${target} PRIVATE ${SE_SANITIZER_LINK_OPTIONS})
      set(expect_sanitizers 1)
    else()
      set(expect_sanitizers 0)
    endif()
    # Read by sdk/se_sdk2/src/se_build_check.cpp: a build that silently lost
    # the sanitizers, or the framework compiled without these flags, does not
    # compile.
    target_compile_definitions(${target} PRIVATE SE_EXPECT_SANITIZERS=${expect_sanitizers})
    set_property(TARGET ${target} PROPERTY SE_TARGET_FLAGS ON)
  endforeach()
endfunction()

# se_check_target_flags(<directory>)
#
# Fails the configure if a target built in <directory> or below was not given
# se_target_flags: it would build without the warnings or the sanitizers (and
# a sanitized library linked into it would not link).
function(se_check_target_flags dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      get_target_property(flags ${target} SE_TARGET_FLAGS)
      if(NOT flags)
        message(FATAL_ERROR "target ${target} (${dir}) has no se_target_flags(${target})")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    se_check_target_flags("${subdir}")
  endforeach()
endfunction()
