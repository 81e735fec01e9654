# Runs FUZZER briefly over a copy of CORPUS and fails unless it reports at least LEAST covered
# edges ("cov: N" in libFuzzer's output).
file(REMOVE_RECURSE ${CMAKE_CURRENT_BINARY_DIR}/coverage-corpus)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/coverage-corpus)
execute_process(
  COMMAND ${FUZZER} -runs=20000 -seed=1 ${CMAKE_CURRENT_BINARY_DIR}/coverage-corpus ${CORPUS}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the fuzzer failed:\n${out}")
endif()
string(REGEX MATCHALL "cov: [0-9]+" covs "${out}")
list(GET covs -1 last)
string(REGEX REPLACE "cov: " "" edges "${last}")
message(STATUS "covered edges: ${edges}")
if(edges LESS ${LEAST})
  message(FATAL_ERROR "only ${edges} edges covered, fewer than ${LEAST}:\n${out}")
endif()
