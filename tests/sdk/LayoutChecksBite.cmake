# cmake -DCXX=<compiler> -DHEADERS=<include dir> -DWORK=<scratch dir> -P LayoutChecksBite.cmake
#
# The layout checks of the host records must be able to fail. Every field that
# has an SE_CHECK_FIELD line is changed twice in a copy of se_records.h: moved
# (a 4-byte member inserted before it) and narrowed (its type made int8_t,
# arrays keeping their length, so padding may hide the change from the record's
# size). Each copy must fail to compile with that very field's static
# assertion ("Record::field must be ..."). The hand-written cases below add
# widened fields and a shifted neighbour. The unchanged copy must compile, so a
# failure to compile for any other reason cannot pass for a biting check.
# Each hand case is label|text in the header|replacement, with @ for ; (CMake lists split on ;).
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

# expect_failure: FALSE, TRUE (any static assertion) or the text the failing
# assertion's message must contain.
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
    if(NOT expect_failure STREQUAL "TRUE")
      string(FIND "${out}" "${expect_failure}" found)
      if(found EQUAL -1)
        message(FATAL_ERROR "${label}: no assertion \"${expect_failure}\" failed:\n${out}")
      endif()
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

# Every checked field, moved and narrowed.
string(REGEX MATCHALL "\nSE_CHECK_FIELD\\(([A-Za-z_]+), ([A-Za-z_0-9]+), " checks "${original}")
set(fields 0)
foreach(check IN LISTS checks)
  string(REGEX MATCH "SE_CHECK_FIELD\\(([A-Za-z_]+), ([A-Za-z_0-9]+), " _ "${check}")
  set(record "${CMAKE_MATCH_1}")
  set(field "${CMAKE_MATCH_2}")
  string(FIND "${original}" "\nstruct ${record} {\n" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "${record}::${field}: no definition of struct ${record}")
  endif()
  string(SUBSTRING "${original}" ${begin} -1 rest)
  string(FIND "${rest}" "\n};" length)
  string(SUBSTRING "${rest}" 0 ${length} body)
  string(SUBSTRING "${rest}" ${length} -1 after)
  string(SUBSTRING "${original}" 0 ${begin} before)
  string(REGEX MATCH "\n    [^\n]*[ *]${field}(\\[[0-9]+\\])?;" declaration "${body}")
  if(declaration STREQUAL "")
    message(FATAL_ERROR "${record}::${field}: no declaration found in struct ${record}")
  endif()
  set(extent "${CMAKE_MATCH_1}")
  set(message "${record}::${field} must be")
  foreach(kind moved narrowed)
    if(kind STREQUAL "moved")
      set(replacement "\n    int32_t se_bite_pad;${declaration}")
    else()
      set(replacement "\n    int8_t ${field}${extent};")
    endif()
    string(REPLACE "${declaration}" "${replacement}" changed_body "${body}")
    try_header("${record} ${field} ${kind}" "${before}${changed_body}${after}" "${message}")
  endforeach()
  math(EXPR fields "${fields} + 1")
endforeach()
if(fields EQUAL 0)
  message(FATAL_ERROR "no SE_CHECK_FIELD line found in the header")
endif()
message(STATUS "${count} hand-written layout changes and each of ${fields} checked fields, "
               "moved and narrowed, are caught by the field's own static assertion")
