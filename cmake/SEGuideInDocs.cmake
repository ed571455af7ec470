# cmake -DSCRIPT=<scripts/guide.sh> -DDOC=<docs/writing-a-module.md> -P SEGuideInDocs.cmake
#
# The guide shows the script that the win32 tests run: the fenced block after
# the line "<!-- scripts/guide.sh -->" must be the script, byte for byte.
file(READ "${SCRIPT}" script)
file(READ "${DOC}" doc)
set(marker "<!-- scripts/guide.sh -->\n```sh\n")
string(FIND "${doc}" "${marker}" at)
if(at LESS 0)
  message(FATAL_ERROR "${DOC}: no line '<!-- scripts/guide.sh -->' followed by a ```sh block")
endif()
string(LENGTH "${marker}" marker_length)
math(EXPR start "${at} + ${marker_length}")
string(SUBSTRING "${doc}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
if(end LESS 0)
  message(FATAL_ERROR "${DOC}: the block after '<!-- scripts/guide.sh -->' is not closed")
endif()
string(SUBSTRING "${rest}" 0 ${end} shown)
if(NOT shown STREQUAL script)
  message(FATAL_ERROR "${DOC}: the block after '<!-- scripts/guide.sh -->' differs from ${SCRIPT}; "
                      "copy the script into the guide")
endif()
message(STATUS "${DOC} shows ${SCRIPT} as it is")
