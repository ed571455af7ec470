# se_add_module(<name> SOURCES <module sources...> ENTRY <entry file>)
#
# Builds a module library from its sources, for either preset:
#   - <name>_core: a static library of the module classes (the tests link it);
#   - <name>: the library the host loads. On Windows a `.sem` DLL with the
#     static runtime and an export list of exactly getModuleProperties and
#     makeModule; natively a shared object exporting only those two, with the
#     platform seam left undefined for the loading program to provide.
# Both get se_target_flags and the same floating-point code generation, so
# every module computes alike on both builds.
# It also registers tests that check the exports and imports of the result,
# so a new module gets a correct binary by default.
set(SE_MODULE_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/SEBuildFlags.cmake")

function(se_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ENTRY" "SOURCES")
  if(NOT arg_ENTRY)
    message(FATAL_ERROR "se_add_module(${name}): ENTRY <file> is required")
  endif()

  add_library(${name}_core STATIC ${arg_SOURCES})
  target_link_libraries(${name}_core PUBLIC se_sdk2::se_sdk2)
  set_target_properties(${name}_core PROPERTIES POSITION_INDEPENDENT_CODE ON)

  add_library(${name} MODULE ${arg_ENTRY})
  target_link_libraries(${name} PRIVATE ${name}_core)
  se_target_flags(${name}_core ${name})

  # Scalar float and double arithmetic in SSE registers on both builds. i686
  # GCC otherwise computes in x87 registers with a 64-bit mantissa (or with
  # whatever precision the host left in the x87 control word), so an output
  # could differ between builds and hosts; in SSE every operation rounds to its
  # own type and the same scenario expectations hold for the .so and the .sem.
  # No contraction into fused multiply-adds, for the same reason. On 32-bit
  # Windows the incoming stack is only 4-byte aligned, so GCC is told so and
  # realigns where SSE needs it.
  set(fp_options -msse2 -mfpmath=sse -ffp-contract=off)
  if(WIN32)
    list(APPEND fp_options -mincoming-stack-boundary=2)
  endif()
  target_compile_options(${name}_core PRIVATE ${fp_options})
  target_compile_options(${name} PRIVATE ${fp_options})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set(def "${CMAKE_CURRENT_BINARY_DIR}/${name}.def")
    file(WRITE "${def}" "LIBRARY ${name}.sem\nEXPORTS\n    getModuleProperties\n    makeModule\n")
    set_target_properties(${name} PROPERTIES SUFFIX ".sem")
    target_sources(${name} PRIVATE "${def}")
    # What users get: besides the static runtime and dropped dead code of
    # se_target_flags, the symbols stripped.
    target_link_options(${name} PRIVATE -s)
  else()
    set(map "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
    file(WRITE "${map}" "{\n  global: getModuleProperties; makeModule;\n  local: *;\n};\n")
    set_target_properties(${name} PROPERTIES SUFFIX ".so" LINK_DEPENDS "${map}")
    target_link_options(${name} PRIVATE "-Wl,--version-script=${map}")
  endif()

  # Registered whenever the calling project has testing enabled
  # (enable_testing or include(CTest)); SE_MODULE_NO_CHECKS turns it off.
  if(NOT SE_MODULE_NO_CHECKS)
    if(WIN32)
      find_program(SE_OBJDUMP NAMES ${CMAKE_OBJDUMP} i686-w64-mingw32-objdump REQUIRED)
      set(tool "${SE_OBJDUMP}")
    else()
      find_program(SE_NM nm REQUIRED)
      set(tool "${SE_NM}")
    endif()
    add_test(NAME ${name}.binary
             COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${name}> -DTOOL=${tool} -DWINDOWS=${WIN32}
                     -P "${SE_MODULE_CMAKE_DIR}/SECheckModuleBinary.cmake")
  endif()
endfunction()
