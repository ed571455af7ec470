# Tests of the Windows build run under wine, through CMAKE_CROSSCOMPILING_EMULATOR.
# The wine prefix lives in the build tree; one wine server is started for the
# whole test run (fixture "wine") so each test does not pay wine's start-up.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  find_program(SE_WINE wine REQUIRED)
  find_program(SE_WINESERVER NAMES wineserver wineserver32 PATHS /usr/lib/wine REQUIRED)
  set(SE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in" "${CMAKE_BINARY_DIR}/wine-run.sh"
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run.sh")

  add_test(NAME wine.start COMMAND "${CMAKE_BINARY_DIR}/wine-run.sh" --start)
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  add_test(NAME wine.stop COMMAND "${CMAKE_BINARY_DIR}/wine-run.sh" --stop)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
endif()

# Marks tests that run a Windows program so they share the wine server.
function(se_wine_tests)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()
