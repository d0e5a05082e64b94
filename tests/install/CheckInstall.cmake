# Installs the build in BUILD_DIR into a fresh prefix, then configures,
# builds and runs the consumer program in tests/install/consumer against it
# with find_package(KESTRAN). Run with cmake -P; fails on the first error.

set(prefix ${BUILD_DIR}/install-check/prefix)
set(consumer ${BUILD_DIR}/install-check/consumer)
file(REMOVE_RECURSE ${BUILD_DIR}/install-check)

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGV}\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(program KESTRAN kestran-import kestran-create kestran-eval kestran-plot kestran-predict)
  if(NOT EXISTS ${prefix}/bin/${program})
    message(FATAL_ERROR "not installed: bin/${program}")
  endif()
endforeach()
run(${prefix}/bin/kestran-create --version)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${consumer}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${consumer})
run(${consumer}/consumer ${SOURCE_DIR}/examples/xor/xor.wgt)
if(NOT output STREQUAL "layers 4, weights 9\n")
  message(FATAL_ERROR "unexpected consumer output: ${output}")
endif()
file(REMOVE_RECURSE ${BUILD_DIR}/install-check)
