# cmake -DCXX=<compiler> -DNM=<nm> -DCHECK=<SECheckModuleBinary.cmake> -DWORK=<dir>
#       -P ModuleBinaryCheckBites.cmake
#
# The native module binary check must refuse a .so that leaves a framework
# name undefined other than the platform seam, or that needs the check-report
# hook (a strong reference would not load into a program without it), and
# must pass one that leaves exactly the seam and the weak hook, so a refusal
# for any other reason cannot pass for a biting check.
# Each case is label|the variable holding the library's source|expected
# error, empty if it passes (the sources hold semicolons, which a list splits).
set(exports "extern \"C\" __attribute__((visibility(\"default\"))) int getModuleProperties() { return 0; }
extern \"C\" __attribute__((visibility(\"default\"))) void* makeModule() { return 0; }")
set(seam_and_weak_hook "
extern \"C\" int se_platform_tick_count();
extern \"C\" short se_platform_ctrl_key_state();
extern \"C\" __attribute__((weak)) int se_platform_check_report(const char*, const char*, const void*);
int used() { return se_platform_tick_count() + se_platform_ctrl_key_state(); }
int reported() { return se_platform_check_report ? se_platform_check_report(\"\", \"\", 0) : 0; }")
set(strong_hook "
extern \"C\" int se_platform_check_report(const char*, const char*, const void*);
int reported() { return se_platform_check_report(\"\", \"\", 0); }")
set(other_name "
extern \"C\" int se_platform_random();
int used() { return se_platform_random(); }")
set(cases
  "the seam and the weak hook|seam_and_weak_hook|"
  "the hook needed|strong_hook|strong undefined reference"
  "another framework name undefined|other_name|leaves se_platform_random undefined"
)
file(MAKE_DIRECTORY "${WORK}")
set(index 0)
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" _ "${case}")
  set(label "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_3}")
  math(EXPR index "${index} + 1")
  set(source "${WORK}/case${index}.cpp")
  set(library "${WORK}/case${index}.so")
  file(WRITE "${source}" "${exports}\n${${CMAKE_MATCH_2}}\n")
  execute_process(COMMAND "${CXX}" -m32 -shared -fPIC -fvisibility=hidden -o "${library}" "${source}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${label}: does not build:\n${out}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DLIB=${library} -DTOOL=${NM} -DWINDOWS=OFF
                          -DEXPORTS=getModuleProperties,makeModule -P "${CHECK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # CMake wraps a message at its width, where a long path may push a word
  # onto the next line: the text is compared with its white space run together.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${label}: refused:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "${label}: passed; the binary check did not catch it")
  elseif(NOT flat MATCHES "${expected}")
    message(FATAL_ERROR "${label}: refused, but not with \"${expected}\":\n${out}")
  endif()
  message(STATUS "${label}: as expected")
endforeach()
