# cmake -DBUILD=<built tree> -DEXAMPLE=<example source> -DTOOLCHAIN=<file> -DWORK=<scratch dir>
#       -P SEInstallTest.cmake
#
# The framework as another project uses it: install it, build the example
# module against the installed package with find_package(se_sdk2) and
# se_add_module, and run the example's own checks of its binary.
file(REMOVE_RECURSE "${WORK}")
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${WORK}/prefix")
run(${CMAKE_COMMAND} -S "${EXAMPLE}" -B "${WORK}/example" -G Ninja -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-Dse_sdk2_DIR=${WORK}/prefix/lib/cmake/se_sdk2")
run(${CMAKE_COMMAND} --build "${WORK}/example")
run(${CMAKE_CTEST_COMMAND} --test-dir "${WORK}/example" --output-on-failure --no-tests=error)
message(STATUS "installed se_sdk2 builds and checks the example module")
