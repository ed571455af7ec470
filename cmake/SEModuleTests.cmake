# se_add_module_tests(<module> [SCENARIOS <file.scn>...] [VALIDATE_ARGS <arg>...])
#
# Registers the stand-in host's checks of a module made with se_add_module as
# tests of the calling project (add_test), so `ctest` runs them:
#   <module>.validate          semhost validate [VALIDATE_ARGS...] <library>
#   <module>.scenario.<stem>   semhost run <library> <file.scn>, for each of
#                              SCENARIOS (a relative path is taken from the
#                              calling folder; <stem> is the file's name
#                              without its extension)
# Each fails when semhost exits with anything but 0: a failed check, a failed
# expectation, a library that does not load. The host is the installed one
# that fits the build: semhost natively, semhost-asan for the native-asan
# variant, and on the Windows build semhost-wine, which runs the installed
# semhost.exe under wine in the prefix it names (SE_WINEPREFIX in the
# environment of ctest chooses one; see semhost-wine --prefix).
# SE_SDK2_BIN_DIR (the install's bin/, set by se_sdk2Config.cmake) is where
# the hosts are looked for.

function(se_add_module_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SCENARIOS;VALIDATE_ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "se_add_module_tests(${name}): unknown arguments '${arg_UNPARSED_ARGUMENTS}'")
  endif()
  get_property(modules GLOBAL PROPERTY SE_MODULES)
  if(NOT TARGET ${name} OR NOT name IN_LIST modules)
    message(FATAL_ERROR "se_add_module_tests(${name}): '${name}' is not a module made with se_add_module")
  endif()
  if(WIN32)
    set(host_name semhost-wine)
  elseif(SE_SANITIZE)
    set(host_name semhost-asan)
  else()
    set(host_name semhost)
  endif()
  set(host "${SE_SDK2_BIN_DIR}/${host_name}")
  if(NOT EXISTS "${host}")
    message(FATAL_ERROR "se_add_module_tests(${name}): the install has no ${host_name} "
                        "(${host}); scripts/install.sh installs every host")
  endif()
  add_test(NAME ${name}.validate COMMAND "${host}" validate ${arg_VALIDATE_ARGS} $<TARGET_FILE:${name}>)
  set(stems "")
  foreach(scenario IN LISTS arg_SCENARIOS)
    get_filename_component(scenario "${scenario}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${scenario}")
      message(FATAL_ERROR "se_add_module_tests(${name}): no scenario file ${scenario}")
    endif()
    get_filename_component(stem "${scenario}" NAME_WE)
    if(stem IN_LIST stems)
      message(FATAL_ERROR "se_add_module_tests(${name}): two scenarios named '${stem}'")
    endif()
    list(APPEND stems "${stem}")
    add_test(NAME ${name}.scenario.${stem} COMMAND "${host}" run $<TARGET_FILE:${name}> "${scenario}")
  endforeach()
endfunction()
