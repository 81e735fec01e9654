# Runs FUZZER briefly over a copy of CORPUS and fails unless it reports at least LEAST covered
# edges ("cov: N" in libFuzzer's output). WORK is a folder of this target's own (the checks of
# several targets run at once): emptied first, it takes the inputs the run adds and anything the
# fuzzer writes, a finding included.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -runs=20000 -seed=1 -artifact_prefix=${WORK}/ ${WORK}/corpus ${CORPUS}
  WORKING_DIRECTORY ${WORK}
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
