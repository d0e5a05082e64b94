# The programs need no GoogleTest: configures the source tree in a scratch
# folder with GoogleTest hidden from CMake, which must succeed, and again
# with the tests asked for, which must fail with the command that installs
# it. Run with cmake -P and SOURCE_DIR, WORK_DIR set; fails on the first
# difference.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}
                        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring without GoogleTest failed:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}
                        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DKESTRAN_TESTS=ON
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK_DIR})
if(status EQUAL 0)
  message(FATAL_ERROR "the tests were configured without GoogleTest")
endif()
string(FIND "${err}" "libgtest-dev" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the refusal does not say how to install GoogleTest:\n${err}")
endif()
