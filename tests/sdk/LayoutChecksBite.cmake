# cmake -DCXX=<compiler> -DHEADERS=<include dir> -DWORK=<scratch dir> -P LayoutChecksBite.cmake
#
# The layout checks of the host records must be able to fail: each case moves
# or resizes one field of a copy of se_records.h, and that copy must no longer
# compile, with a static assertion. The unchanged copy must compile, so a
# failure to compile for any other reason cannot pass for a biting check.
# Each case is label|text in the header|replacement, with @ for ; (CMake lists split on ;).
set(cases
  "SEModuleInfo|int32_t property_a@   // 12|int64_t property_a@   // 12"
  "SEAudioStruct|int32_t reserved0@               // 16|int16_t reserved0@               // 16"
  "SEAudioStruct event_function|SEEventFn event_function@        // 28|SEEventFn event_function@ int32_t shifted@"
  "SEProcessInfo|int32_t pointer_size@  // 4|int64_t pointer_size@  // 4"
  "SEPinProperties|int32_t direction@       // 4|int8_t direction@       // 4"
  "SEEvent|int32_t reserved@     // 20|int64_t reserved@     // 20"
  "SEGuiStruct|int32_t reserved[5]@           // 20|int32_t reserved[4]@           // 20"
  "SEGuiIntPair|int32_t second@  // the value argument|int64_t second@"
)

file(READ "${HEADERS}/se_sdk2/se_records.h" original)
file(REMOVE_RECURSE "${WORK}")

function(try_header label text expect_failure)
  string(MAKE_C_IDENTIFIER "${label}" id)
  set(dir "${WORK}/${id}")
  file(MAKE_DIRECTORY "${dir}/se_sdk2")
  file(WRITE "${dir}/se_sdk2/se_records.h" "${text}")
  configure_file("${HEADERS}/se_sdk2/se_abi.h" "${dir}/se_sdk2/se_abi.h" COPYONLY)
  file(WRITE "${dir}/probe.cpp" "#include \"se_sdk2/se_records.h\"\n")
  execute_process(COMMAND "${CXX}" -m32 -std=c++20 -fsyntax-only -I "${dir}" "${dir}/probe.cpp"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_failure)
    if(rc EQUAL 0)
      message(FATAL_ERROR "${label}: the changed layout still compiles; no check caught it")
    endif()
    if(NOT out MATCHES "static assert")
      message(FATAL_ERROR "${label}: failed to compile, but not by a static assertion:\n${out}")
    endif()
  elseif(NOT rc EQUAL 0)
    message(FATAL_ERROR "the unchanged header does not compile on its own:\n${out}")
  endif()
endfunction()

try_header(unchanged "${original}" FALSE)
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" _ "${case}")
  set(label "${CMAKE_MATCH_1}")
  string(REPLACE "@" ";" from "${CMAKE_MATCH_2}")
  string(REPLACE "@" ";" to "${CMAKE_MATCH_3}")
  string(FIND "${original}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${label}: the header no longer has \"${from}\"; update this case")
  endif()
  string(REPLACE "${from}" "${to}" changed "${original}")
  try_header("${label}" "${changed}" TRUE)
endforeach()
list(LENGTH cases count)
message(STATUS "every one of ${count} layout changes is caught by a static assertion")
