# Installs the build in BUILD_DIR (made with -DKESTRAN_PYTHON=ON) into a
# fresh prefix and imports the Python package from where it went
# (PACKAGE_DIR below the prefix), with PYTHON, away from the build's copy.
# Run with cmake -P; fails on the first error.

set(prefix ${BUILD_DIR}/python-install-check/prefix)
file(REMOVE_RECURSE ${BUILD_DIR}/python-install-check)

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGV}\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(package ${prefix}/${PACKAGE_DIR})
if(NOT EXISTS ${package}/kestran/__init__.py OR NOT EXISTS ${package}/kestran/_mlp.py)
  message(FATAL_ERROR "not installed: ${PACKAGE_DIR}/kestran")
endif()
# No semicolons in the program: the arguments pass through a CMake list.
run(${CMAKE_COMMAND} -E chdir ${prefix} ${CMAKE_COMMAND} -E env PYTHONPATH=${package}
    ${PYTHON} -W ignore -c "import kestran, numpy\nprint(kestran.__file__)\n\
print(kestran.MLPClassifier(hidden_layer_sizes=(2,), max_iter=3).fit(\
numpy.eye(4), [0, 1, 0, 1]).predict(numpy.eye(4)).shape)")
if(NOT output STREQUAL "${package}/kestran/__init__.py\n(4,)\n")
  message(FATAL_ERROR "unexpected output of the installed package: ${output}")
endif()
file(REMOVE_RECURSE ${BUILD_DIR}/python-install-check)
