# Runs CheckIncludeDirection.cmake on two small trees written here: one that
# follows the layer order and one that breaks it in every way the check knows.
# cmake -DCHECKER=<CheckIncludeDirection.cmake> -DWORK_DIR=<scratch> -P include_direction_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})

function(write_tree root)
  set(files ${ARGN})
  while(files)
    list(POP_FRONT files name include)
    file(WRITE ${root}/${name} "// fixture\n#include <vector>\n#include \"${include}\"\n")
  endwhile()
endfunction()

function(run_checker root result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DDORIL_SOURCE_DIR=${root} -DEXTRA_FRONT_ENDS=command
                          -P ${CHECKER}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# Allowed: downward includes, a layer's own headers, front ends on run/, the
# tools on skyshine/, the tool's layers downward and its main on every one of
# them, tests on tests/, and anything from bench/ and tests/fuzz/.
write_tree(${WORK_DIR}/good
  model/a.h console/console.h
  run/a.cpp skyshine/b.h
  run/b.h run/a.h
  dialogue/a.cpp run/compute_run.h
  command/a.cpp run/compute_run.h
  tools/lbrf/a.cpp skyshine/lbrf_evaluation.h
  tools/lbrf/fit/a.cpp tools/lbrf/physics/air_physics.h
  tools/lbrf/fit/b.h tools/lbrf/fit/a.h
  tools/lbrf/main.cpp tools/lbrf/pipeline/response_set.h
  tests/tools/lbrf/transport/a_test.cpp tools/lbrf/physics/air_physics.h
  tests/tools/lbrf/a_test.cpp tools/lbrf/pipeline/response_set.h
  tests/transport/a_test.cpp tests/skyshine/helpers.h
  tests/dialogue/b_test.cpp dialogue/a.h
  bench/a.cpp dialogue/main_program.h
  tests/fuzz/a_fuzz.cpp dialogue/main_program.h)
run_checker(${WORK_DIR}/good status output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a tree in layer order was refused:\n${output}")
endif()

set(bad
  console/a.cpp model/problem_description.h
  model/a.h transport/tracking.h
  transport/a.h skyshine/dose_integration.h
  skyshine/a.cpp run/compute_run.h
  run/a.h dialogue/run_screen.h
  dialogue/a.cpp command/main.h
  command/a.cpp dialogue/main_program.h
  tools/lbrf/a.cpp run/compute_run.h
  tools/lbrf/b.cpp dialogue/main_program.h
  tests/model/a_test.cpp transport/tracking.h
  tests/tools/a_test.cpp run/compute_run.h
  tools/lbrf/physics/a.cpp tools/lbrf/transport/line_beam.h
  tools/lbrf/transport/a.h tools/lbrf/pipeline/response_set.h
  tests/tools/lbrf/fit/a_test.cpp tools/lbrf/pipeline/response_set.h
  transport/b.cpp tests/transport/helpers.h)
write_tree(${WORK_DIR}/bad ${bad})
run_checker(${WORK_DIR}/bad status output)
if(status EQUAL 0)
  message(FATAL_ERROR "a tree against the layer order passed:\n${output}")
endif()
while(bad)
  list(POP_FRONT bad name include)
  string(FIND "${output}" "${name}: #include \"${include}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} including ${include} was not reported:\n${output}")
  endif()
endwhile()
string(REGEX MATCHALL "[^\n]*: #include" reported "${output}")
list(LENGTH reported count)
if(NOT count EQUAL 15)
  message(FATAL_ERROR "expected 15 reports, got ${count}:\n${output}")
endif()
message(STATUS "include direction check: every violation reported")
