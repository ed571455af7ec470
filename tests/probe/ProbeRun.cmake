# Runs a scenario on se_probe in the stand-in host and checks the report the
# probe wrote.
#   cmake -DSEMHOST="prog@@arg..." -DLIB=<library> -DSCENARIO=<script> -DDIR=<folder>
#         [-DPROFILE=<report>] [-DFIELDS="key.key=value@@..."] [-DTEXT="regex@@..."]
#         -P ProbeRun.cmake
# DIR is emptied and given to the probe as SE_PROBE_DIR; exactly one report
# must appear there, named after the process id it holds, and is kept as
# DIR/report.json for later tests. Each FIELDS item names a value by its keys
# (array indexes are numbers; a `#` after the keys compares an array's or an
# object's length instead), compared as text (JSON booleans read ON/OFF).
# TEXT regexes must match what `semhost probe-report` prints for it.
foreach(var SEMHOST FIELDS TEXT)
  string(REPLACE "@@" ";" ${var} "${${var}}")
endforeach()
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
set(ENV{SE_PROBE_DIR} "${DIR}")

set(profile_args "")
if(PROFILE)
  set(profile_args --host-profile "${PROFILE}")
endif()
# The probe's report is what these runs check, not expectations of the script.
execute_process(COMMAND ${SEMHOST} run "${LIB}" "${SCENARIO}" ${profile_args} --allow-empty
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "semhost run exited with ${status}:\n${out}${err}")
endif()

file(GLOB reports "${DIR}/se_probe-se_probe-*.json")
list(LENGTH reports count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one report in ${DIR}, found ${count}: ${reports}\n${out}${err}")
endif()
file(READ "${reports}" report)
file(WRITE "${DIR}/report.json" "${report}")
string(REGEX MATCH "se_probe-se_probe-([0-9]+)\\.json$" _ "${reports}")
string(JSON pid GET "${report}" process_id)
if(NOT pid STREQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "${reports}: names process ${CMAKE_MATCH_1}, holds process_id ${pid}")
endif()

set(problems "")
foreach(field IN LISTS FIELDS)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${field}")
  set(path "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  set(length OFF)
  if(path MATCHES "#$")
    set(length ON)
    string(REGEX REPLACE "#$" "" path "${path}")
  endif()
  string(REPLACE "." ";" keys "${path}")
  if(length)
    string(JSON actual ERROR_VARIABLE error LENGTH "${report}" ${keys})
  else()
    string(JSON actual ERROR_VARIABLE error GET "${report}" ${keys})
  endif()
  if(error)
    string(APPEND problems "${path}: ${error}\n")
  elseif(NOT actual STREQUAL expected)
    string(APPEND problems "${path}: ${actual}, expected ${expected}\n")
  endif()
endforeach()

if(TEXT)
  execute_process(COMMAND ${SEMHOST} probe-report "${reports}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE printed_err)
  foreach(regex IN LISTS TEXT)
    if(NOT "${printed}${printed_err}" MATCHES "${regex}")
      string(APPEND problems "probe-report: no match for ${regex}\n")
    endif()
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "${problems}--- report ${reports}:\n${report}\n--- probe-report:\n${printed}")
endif()
