# cmake -DCOMMAND=<semhost validate LIB ...>@@... -DCHECK=<name> -DSTATUS=<FAIL|CRASH|SKIP>
#       -DALSO=<name>@@... -P RunFaultRow.cmake
# Runs a whole validation of a planted-fault module and passes when CHECK
# ends with STATUS and nothing unrelated does not pass: every other check
# that fails, crashes, hangs or is not run must be listed in ALSO, rerun
# CHECK (or one of ALSO) and report that check's failure ("...: CHECK: ..."),
# or be not run because a check that did not pass comes first.
cmake_minimum_required(VERSION 3.20)
string(REPLACE "@@" ";" command "${COMMAND}")
string(REPLACE "@@" ";" also "${ALSO}")
execute_process(COMMAND ${command} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r" "" out "${out}")
# Reasons join their parts with "; ", which a CMake list would split.
string(REPLACE ";" "," out "${out}")
if(NOT out MATCHES "[0-9]+ passed, [0-9]+ failed, [0-9]+ crashed, [0-9]+ hung")
  message(FATAL_ERROR "no summary line (exit status ${status}):\n${out}${err}")
endif()
string(REPLACE "." "\\." check_regex "${CHECK}")
if(NOT out MATCHES "(^|\n)${STATUS} ${check_regex}(: |\n)")
  message(FATAL_ERROR "${CHECK} does not end with ${STATUS} on its planted fault:\n${out}${err}")
endif()

# The checks that did not pass, then each one's reason to be there.
set(not_passed "")
string(REGEX MATCHALL "(^|\n)(FAIL|CRASH|HANG|LIMIT|NOTRUN) [^\n]*" lines "${out}")
foreach(line IN LISTS lines)
  string(REGEX MATCH "(FAIL|CRASH|HANG|LIMIT|NOTRUN) ([^: \n]+)" _ "${line}")
  list(APPEND not_passed "${CMAKE_MATCH_2}")
endforeach()
set(related ${CHECK} ${also})
set(unrelated "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "(FAIL|CRASH|HANG|LIMIT|NOTRUN) ([^: \n]+)" _ "${line}")
  set(name "${CMAKE_MATCH_2}")
  if(name IN_LIST related)
    continue()
  endif()
  if(line MATCHES "NOTRUN [^:]+: not run: ([^ ]+) did not pass")
    if(CMAKE_MATCH_1 IN_LIST not_passed)
      continue()
    endif()
  endif()
  set(cited FALSE)
  foreach(r IN LISTS related)
    string(FIND "${line}" ": ${r}: " at)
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
