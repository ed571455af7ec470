# cmake -DCXX=<compiler> -DSOURCE=<se_build_check.cpp> -P BuildCheckBites.cmake
#
# The build check of the framework must be able to fail: compiled without the
# definition that se_target_flags gives, or told to expect the sanitizers
# without them, it must not compile, with its own message; with the settings
# of a real build it must compile, so a failure for any other reason cannot
# pass for a biting check.
# Each case is label|compiler options (comma-separated)|expected error, empty if it compiles.
set(cases
  "no se_target_flags||compiled without se_target_flags"
  "sanitizers expected, not on|-DSE_EXPECT_SANITIZERS=1|must run under AddressSanitizer"
  "sanitizers expected and on|-DSE_EXPECT_SANITIZERS=1,-fsanitize=address|"
  "sanitizers not expected|-DSE_EXPECT_SANITIZERS=0|"
)
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" _ "${case}")
  set(label "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" options "${CMAKE_MATCH_2}")
  set(expected "${CMAKE_MATCH_3}")
  execute_process(COMMAND "${CXX}" -m32 -std=c++20 -fsyntax-only ${options} "${SOURCE}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${label}: does not compile:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "${label}: compiles; the build check did not catch it")
  elseif(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "${label}: failed to compile, but not with \"${expected}\":\n${out}")
  endif()
  message(STATUS "${label}: as expected")
endforeach()
