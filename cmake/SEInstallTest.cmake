# cmake -DBUILD=<built tree> -DEXAMPLES=<example folders> -DTOOLCHAIN=<toolchain file name>
#       -DWORK=<scratch dir> -P SEInstallTest.cmake
#
# The framework as another project uses it: install the built tree, build each
# example module against the installed package with find_package(se_sdk2) and
# se_add_module, naming nothing but the installed toolchain file, and run the
# example's own checks of its binary.
file(REMOVE_RECURSE "${WORK}")
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${WORK}/prefix")
foreach(example IN LISTS EXAMPLES)
  get_filename_component(name "${example}" NAME)
  run(${CMAKE_COMMAND} -S "${example}" -B "${WORK}/${name}" -G Ninja -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_TOOLCHAIN_FILE=${WORK}/prefix/lib/cmake/se_sdk2/${TOOLCHAIN}")
  run(${CMAKE_COMMAND} --build "${WORK}/${name}")
  run(${CMAKE_CTEST_COMMAND} --test-dir "${WORK}/${name}" --output-on-failure --no-tests=error)
  message(STATUS "installed se_sdk2 builds and checks ${name}")
endforeach()
