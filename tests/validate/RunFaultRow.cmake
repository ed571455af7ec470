# cmake -DCOMMAND=<semhost validate LIB ...>@@... -DCHECK=<name> -DSTATUS=<FAIL|CRASH|SKIP>
#       -DRERUNS=<name>@@... -DALSO=<name>@@... -P RunFaultRow.cmake
# Runs a whole validation of a planted-fault module and passes when CHECK
# ends with STATUS, each check of RERUNS (those that rerun CHECK) fails too,
# is not run because it fails as CHECK did, or is skipped on this build, and nothing unrelated does not pass: every
# other check that fails, crashes, hangs or is not run must be one of ALSO,
# a rerun that reports the failure of one of ALSO ("...: NAME: ..."), or not
# run because a check that did not pass comes first.
cmake_minimum_required(VERSION 3.20)
string(REPLACE "@@" ";" command "${COMMAND}")
string(REPLACE "@@" ";" reruns "${RERUNS}")
string(REPLACE "@@" ";" also "${ALSO}")
execute_process(COMMAND ${command} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r" "" out "${out}")
# Reasons join their parts with "; ", which a CMake list would split.
string(REPLACE ";" "," out "${out}")
if(NOT out MATCHES "[0-9]+ passed, [0-9]+ failed, [0-9]+ crashed, [0-9]+ hung")
  message(FATAL_ERROR "no summary line (exit status ${status}):\n${out}${err}")
endif()

function(require_line name regex why)
  string(REPLACE "." "\\." name_regex "${name}")
  if(NOT out MATCHES "(^|\n)${regex} ${name_regex}(: |\n)")
    message(FATAL_ERROR "${name} ${why} on the planted fault of ${CHECK}:\n${out}${err}")
  endif()
endfunction()
require_line(${CHECK} "${STATUS}" "does not end with ${STATUS}")
# A rerun that fails as CHECK itself did is not run for it, so the fault is
# said once.
string(REPLACE "." "\\." check_regex "${CHECK}")
foreach(rerun IN LISTS reruns)
  string(REPLACE "." "\\." rerun_regex "${rerun}")
  if(NOT out MATCHES "(^|\n)NOTRUN ${rerun_regex}: not run: ${check_regex} did not pass")
    require_line(${rerun} "(FAIL|CRASH|SKIP)" "reruns ${CHECK} but neither fails nor is skipped")
  endif()
endforeach()

# The checks that did not pass, then each one's reason to be there.
set(not_passed "")
string(REGEX MATCHALL "(^|\n)(FAIL|CRASH|HANG|LIMIT|NOTRUN) [^\n]*" lines "${out}")
foreach(line IN LISTS lines)
  string(REGEX MATCH "(FAIL|CRASH|HANG|LIMIT|NOTRUN) ([^: \n]+)" _ "${line}")
  list(APPEND not_passed "${CMAKE_MATCH_2}")
endforeach()
set(unrelated "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "(FAIL|CRASH|HANG|LIMIT|NOTRUN) ([^: \n]+)" _ "${line}")
  set(name "${CMAKE_MATCH_2}")
  if(name STREQUAL CHECK OR name IN_LIST reruns OR name IN_LIST also)
    continue()
  endif()
  if(line MATCHES "NOTRUN [^:]+: not run: ([^ ]+) did not pass")
    if(CMAKE_MATCH_1 IN_LIST not_passed)
      continue()
    endif()
  endif()
  set(cited FALSE)
  foreach(other IN LISTS also)
    string(FIND "${line}" ": ${other}: " at)
    if(at GREATER -1)
      set(cited TRUE)
    endif()
  endforeach()
  if(NOT cited)
    string(APPEND unrelated "${line}\n")
  endif()
endforeach()
if(unrelated)
  message(FATAL_ERROR "checks unrelated to ${CHECK} did not pass on its planted fault:\n"
                      "${unrelated}\nwhole report:\n${out}${err}")
endif()
