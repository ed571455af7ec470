# cmake -DLIB=<library> -DTOOL=<objdump|nm> -DWINDOWS=<bool> [-DEXCEPTIONS=<bool>]
#       -DEXPORTS=<name,name...> -P SECheckModuleBinary.cmake
#
# A module library exports exactly EXPORTS (SE_MODULE_EXPORTS of
# SEModule.cmake: getModuleProperties and makeModule), undecorated. A Windows
# .sem is a PE32 i386 DLL that imports nothing but KERNEL32.dll, USER32.dll
# and msvcrt.dll (the C++ runtime and libgcc are linked in statically, so
# users need no further DLL). Unless the module was built with EXCEPTIONS it
# also imports none of the thread functions that only the unwinder and the
# C++ runtime's exception support use: one of them in the import table means
# exception machinery was linked in after all. It imports
# GetModuleHandleExA, the sign of the framework's start-up binding. And it is
# reproducible and identifies itself: no link time stamp in its header (two
# builds of one commit are byte-identical), and a version resource.
#
# A native .so exports exactly EXPORTS too, and of the framework's own names
# (se_*, SE*) it leaves undefined only the platform seam, for the loading
# program to provide (se_seam.h): se_platform_tick_count and
# se_platform_ctrl_key_state, and the check-report hook
# se_platform_check_report as a weak reference, which the library must load
# without. Any other is a framework symbol the library failed to bring.
string(REPLACE "," ";" expected_exports "${EXPORTS}")
list(SORT expected_exports)
if(NOT expected_exports)
  message(FATAL_ERROR "SECheckModuleBinary.cmake: no EXPORTS given")
endif()

if(WINDOWS)
  execute_process(COMMAND "${TOOL}" -p "${LIB}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${LIB}: objdump failed")
  endif()
  if(NOT dump MATCHES "file format pei-i386")
    message(FATAL_ERROR "${LIB}: not a PE32 i386 image")
  endif()
  if(NOT dump MATCHES "Characteristics [^\n]*\n([^\n]*\n)*[^\n]*DLL")
    message(FATAL_ERROR "${LIB}: not a DLL")
  endif()
  # Export table: lines "[   n] +base[   m] 0xRVA name" or "[n] name" depending on binutils.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]*\\[[^\n]*\n)*)" _ "${dump}")
  set(table "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "[A-Za-z_@?][A-Za-z0-9_@?$]*\n" names "${table}")
  set(exports "")
  foreach(n IN LISTS names)
    string(STRIP "${n}" n)
    list(APPEND exports "${n}")
  endforeach()
  list(SORT exports)
  if(NOT exports STREQUAL expected_exports)
    message(FATAL_ERROR "${LIB}: exports are [${exports}], expected exactly [${expected_exports}]")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" dll_lines "${dump}")
  foreach(line IN LISTS dll_lines)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll_lower)
    if(NOT dll_lower MATCHES "^(kernel32|user32|msvcrt)\\.dll$")
      message(FATAL_ERROR "${LIB}: imports ${dll}; only KERNEL32.dll, USER32.dll and msvcrt.dll are allowed")
    endif()
  endforeach()
  # The COFF header's TimeDateStamp: 4 bytes at 8 past the PE signature, whose
  # offset is at 0x3c (both little-endian).
  file(READ "${LIB}" pe_offset_hex OFFSET 60 LIMIT 4 HEX)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "0x\\4\\3\\2\\1" pe_offset_hex "${pe_offset_hex}")
  math(EXPR stamp_offset "${pe_offset_hex} + 8")
  file(READ "${LIB}" stamp_hex OFFSET ${stamp_offset} LIMIT 4 HEX)
  if(NOT stamp_hex STREQUAL "00000000")
    message(FATAL_ERROR "${LIB}: carries a link time stamp (0x${stamp_hex}, little-endian); "
                        "link with -Wl,--no-insert-timestamp")
  endif()
  if(NOT dump MATCHES "Entry 2 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Resource Directory")
    message(FATAL_ERROR "${LIB}: has no resources (se_add_module gives it a version resource)")
  endif()

  # The thread-local storage and semaphores of libgcc's unwinder and of the
  # C++ runtime's exception globals and static-initialisation guard.
  set(unwinder_imports TlsAlloc TlsFree TlsSetValue CreateSemaphoreA CreateSemaphoreW
                       ReleaseSemaphore WaitForSingleObject WaitForSingleObjectEx)
  if(NOT EXCEPTIONS)
    foreach(function IN LISTS unwinder_imports)
      if(dump MATCHES "\n\t[0-9a-f]+\t +[0-9]+ +${function}\n")
        message(FATAL_ERROR "${LIB}: imports ${function}: exception machinery is linked in "
                            "(a throw, a catch, RTTI or a thread-safe static guard in the module?)")
      endif()
    endforeach()
  endif()
  # The start-up binding (se_sdk2_startup, linked by se_add_module) answers
  # the start-up code's GetModuleHandleA through GetModuleHandleExA; without
  # that import it is missing, and the start-up code reaches for a shared
  # libgcc that the host process may have loaded.
  if(NOT dump MATCHES "\n\t[0-9a-f]+\t +[0-9]+ +GetModuleHandleExA\n")
    message(FATAL_ERROR "${LIB}: does not import GetModuleHandleExA: the framework's start-up "
                        "binding (se_sdk2_startup) is not linked in")
  endif()
  message(STATUS "${LIB}: PE32 i386 DLL, exports [${exports}], imports from [${dll_lines}]")
else()
  execute_process(COMMAND "${TOOL}" -D --defined-only "${LIB}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${LIB}: nm failed")
  endif()
  string(REGEX MATCHALL "[0-9a-f]+ [TtWwDdBbRrVvi] [^\n]+" lines "${dump}")
  set(exports "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ . " "" n "${line}")
    list(APPEND exports "${n}")
  endforeach()
  list(SORT exports)
  if(NOT exports STREQUAL expected_exports)
    message(FATAL_ERROR "${LIB}: exports are [${exports}], expected exactly [${expected_exports}]")
  endif()
  execute_process(COMMAND "${TOOL}" -D --undefined-only "${LIB}" OUTPUT_VARIABLE undefined
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${LIB}: nm failed")
  endif()
  # Lines "         U name" or "         w name" (a versioned name ends "@...").
  string(REGEX MATCHALL "[UvVwW] (se_|SE)[^\n@]*" framework_undefined "${undefined}")
  foreach(entry IN LISTS framework_undefined)
    string(REGEX REPLACE "^(.) (.*)$" "\\1" kind "${entry}")
    string(REGEX REPLACE "^(.) (.*)$" "\\2" n "${entry}")
    if(n MATCHES "^se_platform_(tick_count|ctrl_key_state)$")
      continue()
    endif()
    if(n STREQUAL "se_platform_check_report")
      if(NOT kind MATCHES "^[wv]$")
        message(FATAL_ERROR "${LIB}: se_platform_check_report is a strong undefined reference "
                            "(${kind}): the library would not load into a program without the hook")
      endif()
      continue()
    endif()
    message(FATAL_ERROR "${LIB}: leaves ${n} undefined (${kind}); of the framework's names only "
                        "the platform seam and the check-report hook may be")
  endforeach()
  message(STATUS "${LIB}: exports [${exports}], leaves for the loader [${framework_undefined}]")
endif()
