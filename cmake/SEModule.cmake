# se_add_module(<name> SOURCES <module sources...> ENTRY <entry file>
#               [EXCEPTIONS] [VERSION <major.minor.patch>])
#
# Builds a module library from its sources, for either preset:
#   - <name>_core: a static library of the module classes (the tests link it);
#   - <name>: the library the host loads. On Windows a `.sem` DLL with the
#     static runtime and an export list of exactly getModuleProperties and
#     makeModule; natively a shared object exporting only those two, with the
#     platform seam left undefined for the loading program to provide.
# It also registers tests that check the exports and imports of the result,
# so a new module gets a correct binary by default.
#   EXCEPTIONS  the module's own code uses C++ exceptions and RTTI (see below);
#   VERSION     the version in the .sem's version resource (default: the
#               calling project's version).
set(SE_MODULE_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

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
# The maker's address: the about text of every module and the version
# resource's company field.
set(SE_MODULE_ABOUT "https://rv-modules.example/")

function(se_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCEPTIONS" "ENTRY;VERSION" "SOURCES")
  if(NOT arg_ENTRY)
    message(FATAL_ERROR "se_add_module(${name}): ENTRY <file> is required")
  endif()

  add_library(${name}_core STATIC ${arg_SOURCES})
  # --- Exceptions and unwinding (see SE_NO_UNWIND_OPTIONS) ---
  if(arg_EXCEPTIONS)
    target_link_libraries(${name}_core PUBLIC se_sdk2::se_sdk2_exceptions)
  else()
    target_link_libraries(${name}_core PUBLIC se_sdk2::se_sdk2)
    if(WIN32)
      target_compile_options(${name}_core PRIVATE ${SE_NO_UNWIND_OPTIONS})
    endif()
  endif()
  set_target_properties(${name}_core PROPERTIES POSITION_INDEPENDENT_CODE ON)

  add_library(${name} MODULE ${arg_ENTRY})
  target_link_libraries(${name} PRIVATE ${name}_core)
  if(WIN32 AND NOT arg_EXCEPTIONS)
    target_compile_options(${name} PRIVATE ${SE_NO_UNWIND_OPTIONS})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set(def "${CMAKE_CURRENT_BINARY_DIR}/${name}.def")
    file(WRITE "${def}" "LIBRARY ${name}.sem\nEXPORTS\n    getModuleProperties\n    makeModule\n")
    set_target_properties(${name} PROPERTIES SUFFIX ".sem")
    target_sources(${name} PRIVATE "${def}")
    # What users get: the C++ runtime and libgcc linked in (no further DLL to
    # ship), unused code dropped, symbols stripped.
    target_compile_options(${name}_core PRIVATE -ffunction-sections -fdata-sections)
    target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
                        -Wl,--gc-sections -s)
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
                     -DEXCEPTIONS=${arg_EXCEPTIONS}
                     -P "${SE_MODULE_CMAKE_DIR}/SECheckModuleBinary.cmake")
  endif()
endfunction()
