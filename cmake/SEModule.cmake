# se_add_module(<name> SOURCES <module sources...> ENTRY <entry file>
#               [MAKER <web address>] [VERSION <major.minor.patch>]
#               [EXCEPTIONS] [STANDARD_RUNTIME] [SHIPPED])
#
# Builds a module library from its sources, for either preset:
#   - <name>_core: a static library of the module classes (the tests link it);
#   - <name>: the library the host loads. On Windows a `.sem` DLL with the
#     static runtime and an export list of exactly getModuleProperties and
#     makeModule; natively a shared object exporting only those two, with the
#     platform seam left undefined for the loading program to provide (and
#     the framework's weak check-report hook, se_seam.h).
# Both get se_target_flags and the same floating-point code generation, so
# every module computes alike on both builds. After each link of a .sem the
# build prints its size against the size floor and its largest contributors
# ("The size report" below; SE_MODULE_NO_SIZE_REPORT turns it off).
# It also registers tests that check the exports and imports of the result,
# so a new module gets a correct binary by default, and records the module in
# the list of modules (se_modules below). The root CMakeLists.txt writes the
# shipped ones to <build>/shipped_modules.txt, which the main job
# (scripts/main.sh, scripts/dist_manifest.py) and the size report walk: a new
# shipped module is one se_add_module call.
#   MAKER       the maker's web address for the .sem's version resource (its
#               company field); the module's entry file gives the host the
#               same text (SE_MODULE_ENTRY_POINTS). Without it the resource
#               names no company.
#   VERSION     the version in the .sem's version resource (default: the
#               calling project's version, else 0.0.0).
#   EXCEPTIONS  the module's own code uses C++ exceptions and RTTI (see below);
#   STANDARD_RUNTIME  keep the C++ runtime's own operator new/delete and
#               terminate handler instead of the framework's replacements
#               (se_sdk2_runtime, see below).
#   SHIPPED     the module goes to users (dist/ of the main job, the release
#               checks); without it the module is the build's own (tests,
#               examples).
set(SE_MODULE_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/SEBuildFlags.cmake")

# What every module library exports, undecorated, and nothing else: the .def
# file of a .sem, the version script of a .so and the binary check
# (SECheckModuleBinary.cmake) all take it from here.
set(SE_MODULE_EXPORTS getModuleProperties makeModule)

# --- Exceptions and unwinding ---
# A .sem is built without exceptions, RTTI and unwind tables: nothing in the
# framework throws and its allocations are nothrow, so no exception can leave
# an entry point, and the linker leaves out libgcc's unwinder and the C++
# runtime's exception support (over half of a small module, with a TLS
# section and the thread imports they need). The native build keeps the
# defaults: its tests use exceptions and the sanitizers' vptr check needs RTTI.
# A module that wants exceptions passes EXCEPTIONS: it then links the
# framework variant built with them (entries catch whatever the module lets
# escape) and the binding that keeps its unwind tables with its own unwinder.
set(SE_NO_UNWIND_OPTIONS -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables)

# --- Runtime replacements ---
# On Windows every module links se_sdk2_runtime whole: operator new and delete
# straight on the C runtime's heap and a terminate handler that only aborts
# (the runtime's own bring its verbose terminate handler and demangler, over
# 100 KB), and, built without exceptions, the runtime's error paths (a length
# beyond max_size(), at() out of range, ...) ending the process instead of
# throwing. STANDARD_RUNTIME leaves all of them to the C++ runtime: a larger
# .sem, and without EXCEPTIONS the runtime's throwing operator new links the
# unwinder in (the binary check then says so). Natively the modules always
# use the standard runtime.

# The version resource of a .sem: module name, version and the maker's
# address, as Windows shows them in a file's properties. Compiled with windres
# into an object that the module links.
function(_se_module_version_resource name version maker)
  if(NOT version)
    set(version "${PROJECT_VERSION}")
  endif()
  if(NOT version)
    set(version "0.0.0")  # a project without a version: says so rather than inventing one
  endif()
  if(NOT version MATCHES "^([0-9]+)(\\.([0-9]+))?(\\.([0-9]+))?(\\.([0-9]+))?$")
    message(FATAL_ERROR "se_add_module(${name}): VERSION '${version}' is not "
                        "major[.minor[.patch[.tweak]]]")
  endif()
  set(numbers "")
  foreach(i 1 3 5 7)
    if("${CMAKE_MATCH_${i}}" STREQUAL "")
      list(APPEND numbers 0)
    else()
      list(APPEND numbers "${CMAKE_MATCH_${i}}")
    endif()
  endforeach()
  list(JOIN numbers "," binary_version)
  if(maker MATCHES "[\"\\]")
    message(FATAL_ERROR "se_add_module(${name}): MAKER '${maker}' has a quote or a backslash")
  endif()
  set(company_line "")
  if(NOT "${maker}" STREQUAL "")
    set(company_line "VALUE \"CompanyName\", \"${maker}\"")
  endif()
  find_program(SE_WINDRES NAMES ${CMAKE_RC_COMPILER} i686-w64-mingw32-windres windres REQUIRED)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc")
  set(obj "${CMAKE_CURRENT_BINARY_DIR}/${name}_version.o")
  # 0x40004: Windows NT, 32-bit; 2: a DLL; 0x409 / 1200: US English, Unicode.
  file(CONFIGURE OUTPUT "${rc}" @ONLY CONTENT [[
1 VERSIONINFO
FILEVERSION @binary_version@
PRODUCTVERSION @binary_version@
FILEFLAGSMASK 0x3f
FILEFLAGS 0
FILEOS 0x40004
FILETYPE 2
FILESUBTYPE 0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      @company_line@
      VALUE "FileDescription", "@name@"
      VALUE "FileVersion", "@version@"
      VALUE "InternalName", "@name@"
      VALUE "OriginalFilename", "@name@.sem"
      VALUE "ProductName", "@name@"
      VALUE "ProductVersion", "@version@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
]])
  add_custom_command(OUTPUT "${obj}"
                     COMMAND "${SE_WINDRES}" --input-format=rc --output-format=coff
                             -i "${rc}" -o "${obj}"
                     DEPENDS "${rc}"
                     COMMENT "Version resource of ${name}.sem"
                     VERBATIM)
  target_sources(${name} PRIVATE "${obj}")
endfunction()

function(se_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCEPTIONS;STANDARD_RUNTIME;SHIPPED"
                        "ENTRY;VERSION;MAKER" "SOURCES")
  if(NOT arg_ENTRY)
    message(FATAL_ERROR "se_add_module(${name}): ENTRY <file> is required")
  endif()
  if(WIN32)
    _se_add_module_win32(${name} "${arg_SOURCES}" "${arg_ENTRY}" "${arg_VERSION}" "${arg_MAKER}"
                         "${arg_EXCEPTIONS}" "${arg_STANDARD_RUNTIME}")
  else()
    _se_add_module_native(${name} "${arg_SOURCES}" "${arg_ENTRY}" "${arg_EXCEPTIONS}"
                          "${arg_STANDARD_RUNTIME}")
  endif()
  _se_module_register(${name} "${arg_SHIPPED}")
endfunction()

# se_modules(<out_var> [SHIPPED]): the modules made so far with se_add_module,
# in the order they were made; with SHIPPED only those that go to users.
function(se_modules out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHIPPED" "" "")
  if(arg_SHIPPED)
    get_property(modules GLOBAL PROPERTY SE_SHIPPED_MODULES)
  else()
    get_property(modules GLOBAL PROPERTY SE_MODULES)
  endif()
  set(${out_var} "${modules}" PARENT_SCOPE)
endfunction()

# --- A .sem: a 32-bit Windows DLL for users' hosts ---
function(_se_add_module_win32 name sources entry version maker exceptions standard_runtime)
  set(fp_options ${SE_MODULE_WIN32_FP_OPTIONS})
  # --- Exceptions and unwinding (see SE_NO_UNWIND_OPTIONS) ---
  set(unwind_options "")
  if(NOT exceptions)
    set(unwind_options ${SE_NO_UNWIND_OPTIONS})
  endif()
  _se_module_libraries(${name} "${sources}" "${entry}" "${exceptions}" "${unwind_options}"
                       "${fp_options}")
  # --- Runtime replacements (see above) ---
  if(NOT standard_runtime)
    if(exceptions)
      set(runtime se_sdk2::se_sdk2_runtime_exceptions)
    else()
      set(runtime se_sdk2::se_sdk2_runtime)
    endif()
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${runtime}>")
  endif()
  # --- Start-up binding: every module, whatever it asks for ---
  target_link_libraries(${name} PRIVATE se_sdk2::se_sdk2_startup)
  _se_module_output(${name} "${fp_options}" "${unwind_options}")

  set(def "${CMAKE_CURRENT_BINARY_DIR}/${name}.def")
  list(JOIN SE_MODULE_EXPORTS "\n    " exports)
  # Written only when the text changes, so a re-run of cmake relinks nothing.
  file(CONFIGURE OUTPUT "${def}" @ONLY CONTENT "LIBRARY ${name}.sem\nEXPORTS\n    ${exports}\n")
  set_target_properties(${name} PROPERTIES SUFFIX ".sem")
  target_sources(${name} PRIVATE "${def}")
  # What users get: besides the static runtime and dropped dead code of
  # se_target_flags, the symbols stripped.
  target_link_options(${name} PRIVATE -s)

  # --- Reproducible release binary and its version resource ---
  # No link time stamp in the PE header, so two builds of one commit give the
  # same bytes (nothing else of the build's time or paths reaches a stripped
  # Release .sem: no debug information, no assertion texts).
  target_link_options(${name} PRIVATE -Wl,--no-insert-timestamp)
  _se_module_version_resource(${name} "${version}" "${maker}")

  _se_module_binary_test(${name} SE_OBJDUMP "${CMAKE_OBJDUMP};i686-w64-mingw32-objdump"
                         "${exceptions}" "${standard_runtime}")
  _se_module_size_report(${name} "${fp_options}")
endfunction()

# --- The size report ---
# After each link of a .sem, one line: its size against the size floor and
# its largest contributors from the linker map (SEModuleSize.cmake), e.g.
#   rv_Gain.sem: 20480 bytes, 1.60x the floor of 12800 (within 2x); largest beyond it: ...
# SE_MODULE_NO_SIZE_REPORT turns it off.
function(_se_module_size_report name fp_options)
  if(SE_MODULE_NO_SIZE_REPORT)
    return()
  endif()
  _se_size_floor("${fp_options}")
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${name}.sem.map")
  target_link_options(${name} PRIVATE "-Wl,-Map=${map}")
  add_dependencies(${name} se_size_floor)
  add_custom_command(TARGET ${name} POST_BUILD
                     COMMAND "${CMAKE_COMMAND}" "-DSEM=$<TARGET_FILE:${name}>" "-DMAP=${map}"
                             "-DFLOOR=$<TARGET_FILE:se_size_floor>"
                             "-DFLOOR_MAP=${CMAKE_BINARY_DIR}/se_size_floor.dll.map"
                             -P "${SE_MODULE_CMAKE_DIR}/SEModuleSize.cmake"
                     VERBATIM)
endfunction()

# se_size_floor.dll, once per build: two exports and a small virtual class
# (se_size_floor.cpp) compiled and linked with a module's options (those of
# se_target_flags, the floating-point and unwinding options of the module
# without EXCEPTIONS, stripped, no time stamp), but none of the framework:
# the least a .sem can be. Built in the top of the build tree.
function(_se_size_floor fp_options)
  if(TARGET se_size_floor)
    return()
  endif()
  set(def "${CMAKE_BINARY_DIR}/se_size_floor.def")
  file(CONFIGURE OUTPUT "${def}" @ONLY CONTENT "LIBRARY se_size_floor.dll\nEXPORTS\n    first\n    second\n")
  add_library(se_size_floor MODULE EXCLUDE_FROM_ALL "${SE_MODULE_CMAKE_DIR}/se_size_floor.cpp"
              "${def}")
  se_target_flags(se_size_floor)
  target_compile_options(se_size_floor PRIVATE ${fp_options} ${SE_NO_UNWIND_OPTIONS})
  target_link_options(se_size_floor PRIVATE -s -Wl,--no-insert-timestamp
                      "-Wl,-Map=${CMAKE_BINARY_DIR}/se_size_floor.dll.map")
  set_target_properties(se_size_floor PROPERTIES PREFIX "" SUFFIX ".dll"
                        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# --- A .so: the same module for the native tests and hosts ---
# The native build keeps the compiler's defaults for exceptions and the C++
# runtime (its tests use exceptions, and the sanitizers' vptr check needs
# RTTI); the platform seam stays undefined for the loading program.
function(_se_add_module_native name sources entry exceptions standard_runtime)
  _se_module_libraries(${name} "${sources}" "${entry}" "${exceptions}" "" "${SE_MODULE_FP_OPTIONS}")
  _se_module_output(${name} "${SE_MODULE_FP_OPTIONS}" "")
  # The installed package names a default seam (se_sdk2Config.cmake): every
  # program that links the core gets it, so an author's unit test links
  # without defining the seam. Not the module library: its loader provides
  # the seam. This project's tests bring seams of their own.
  if(SE_MODULE_TEST_SEAM)
    target_link_libraries(${name}_core INTERFACE
                          "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${SE_MODULE_TEST_SEAM}>")
  endif()

  set(map "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
  list(JOIN SE_MODULE_EXPORTS "; " exports)
  file(CONFIGURE OUTPUT "${map}" @ONLY
       CONTENT "{\n  global: ${exports};\n  local: *;\n};\n")
  set_target_properties(${name} PROPERTIES SUFFIX ".so" LINK_DEPENDS "${map}")
  target_link_options(${name} PRIVATE "-Wl,--version-script=${map}")

  _se_module_binary_test(${name} SE_NM nm "${exceptions}" "${standard_runtime}")
endfunction()

# --- Shared steps of both target kinds ---

# The floating-point model of se_target_flags (SE_FP_OPTIONS: scalar SSE2,
# no contraction) on both libraries of a module, and passed on to whatever
# links <name>_core: a unit test of the author's computes its expected
# values as the module does.
set(SE_MODULE_FP_OPTIONS ${SE_FP_OPTIONS})
# A host for 32-bit Windows may call a module with the stack only 4-byte
# aligned (the Windows x86 ABI promises no more; semhost validate's
# env.stack_alignment calls it so). MinGW's GCC assumes that already and
# realigns the frame of a function that keeps a 16-byte SSE value on the
# stack; it is named here so that no other default can creep in.
set(SE_MODULE_WIN32_FP_OPTIONS ${SE_MODULE_FP_OPTIONS} -mincoming-stack-boundary=2)

# <name>_core, the module classes (the tests link it), and <name>, the library
# the host loads, made from the entry file and the core. `unwind_options` go
# on the core before the project's flags, `fp_options` on both after them.
function(_se_module_libraries name sources entry exceptions unwind_options fp_options)
  add_library(${name}_core STATIC ${sources})
  if(exceptions)
    target_link_libraries(${name}_core PUBLIC se_sdk2::se_sdk2_exceptions)
  else()
    target_link_libraries(${name}_core PUBLIC se_sdk2::se_sdk2)
  endif()
  target_compile_options(${name}_core PRIVATE ${unwind_options})
  set_target_properties(${name}_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(${name} MODULE ${entry})
  target_link_libraries(${name} PRIVATE ${name}_core)
endfunction()

# The project's flags and the floating-point code generation on both
# libraries, `unwind_options` on the loadable one, and its file name: <name>
# without a prefix, only the exports visible.
function(_se_module_output name fp_options unwind_options)
  se_target_flags(${name}_core ${name})
  target_compile_options(${name}_core PUBLIC ${fp_options})
  target_compile_options(${name} PRIVATE ${fp_options} ${unwind_options})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The test <name>.binary: the exports and imports of the library
# (SECheckModuleBinary.cmake) read with the program found as `tool_var` under
# `tool_names`. Registered whenever the calling project has testing enabled
# (enable_testing or include(CTest)); SE_MODULE_NO_CHECKS turns it off.
function(_se_module_binary_test name tool_var tool_names exceptions standard_runtime)
  if(SE_MODULE_NO_CHECKS)
    return()
  endif()
  find_program(${tool_var} NAMES ${tool_names} REQUIRED)
  set(tool "${${tool_var}}")
  # The C++ runtime's own operator new throws, so with STANDARD_RUNTIME the
  # unwinder is there by choice, as with EXCEPTIONS.
  if(exceptions OR standard_runtime)
    set(unwinder_expected ON)
  else()
    set(unwinder_expected OFF)
  endif()
  string(JOIN "," exports ${SE_MODULE_EXPORTS})
  add_test(NAME ${name}.binary
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${name}> -DTOOL=${tool} -DWINDOWS=${WIN32}
                   -DEXCEPTIONS=${unwinder_expected} "-DEXPORTS=${exports}"
                   -P "${SE_MODULE_CMAKE_DIR}/SECheckModuleBinary.cmake")
endfunction()

# Records the module for se_modules.
function(_se_module_register name shipped)
  set_property(GLOBAL APPEND PROPERTY SE_MODULES ${name})
  if(shipped)
    set_property(GLOBAL APPEND PROPERTY SE_SHIPPED_MODULES ${name})
  endif()
endfunction()
