# Runs a command and checks its exit status and output.
#   cmake -DCOMMAND="prog@@arg@@..." -DEXIT=<status> [-DEXPECT="regex@@..."]
#         [-DREJECT="regex@@..."] -P RunExpect.cmake
# Items are separated by @@ (a regex may hold ; and |). stdout and stderr are
# matched together; every EXPECT must match, no REJECT may.
foreach(var COMMAND EXPECT REJECT)
  string(REPLACE "@@" ";" ${var} "${${var}}")
endforeach()
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
set(problems "")
if(NOT "${status}" STREQUAL "${EXIT}")
  string(APPEND problems "exit status ${status}, expected ${EXIT}\n")
endif()
foreach(regex IN LISTS EXPECT)
  if(NOT all MATCHES "${regex}")
    string(APPEND problems "no match for: ${regex}\n")
  endif()
endforeach()
foreach(regex IN LISTS REJECT)
  if(all MATCHES "${regex}")
    string(APPEND problems "unexpected match for: ${regex}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}--- output of ${COMMAND}:\n${all}")
endif()
