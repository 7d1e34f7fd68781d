# cmake -DDORIL=<program> -DSOURCE_DIR=<source tree> -DDATA_DIR=<build>/data
#       -DWORK_DIR=<scratch folder> -DNAME=<example> [-DUPDATE=ON] -P run_example.cmake
#
# Runs example NAME of examples/commands.txt from the top of the source tree,
# with --csv and --plot into WORK_DIR (allowing warnings on the error output
# only), and compares the report (with DATA_DIR written as <data>), the CSV
# table and the SVG plot with
# examples/expected/NAME.txt, .csv and .svg; with UPDATE=ON records them there
# instead. Also checks that examples/README.md shows the command.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${SOURCE_DIR}/examples/commands.txt entry REGEX "^${NAME}: ")
if(NOT entry)
  message(FATAL_ERROR "no example ${NAME} in examples/commands.txt")
endif()
string(REGEX REPLACE "^${NAME}: " "" arguments "${entry}")
file(READ ${SOURCE_DIR}/examples/README.md readme)
string(FIND "${readme}" "doril run ${arguments}" shown)
if(shown EQUAL -1)
  message(FATAL_ERROR "examples/README.md does not show: doril run ${arguments}")
endif()
separate_arguments(words UNIX_COMMAND "${arguments}")
file(MAKE_DIRECTORY ${WORK_DIR})
set(csv ${WORK_DIR}/${NAME}.csv)
set(plot ${WORK_DIR}/${NAME}.svg)
file(REMOVE ${csv} ${plot})
execute_process(COMMAND ${DORIL} run ${words} --csv ${csv} --plot ${plot}
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
# The error output may hold warnings (poor statistics, say), nothing else.
string(REGEX REPLACE "DORIL: warning: [^\n]*\n" "" unexpected "${errors}")
if(NOT status EQUAL 0 OR NOT unexpected STREQUAL "")
  message(FATAL_ERROR "example ${NAME}: status ${status}\n${errors}")
endif()
string(REPLACE "${DATA_DIR}/" "<data>/" report "${report}")
file(WRITE ${WORK_DIR}/${NAME}.txt "${report}")

set(expected ${SOURCE_DIR}/examples/expected)
if(UPDATE)
  foreach(kind txt csv svg)
    file(COPY_FILE ${WORK_DIR}/${NAME}.${kind} ${expected}/${NAME}.${kind})
  endforeach()
  message(STATUS "recorded examples/expected/${NAME}.txt, .csv and .svg")
  return()
endif()
foreach(kind txt csv svg)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${expected}/${NAME}.${kind}
                          ${WORK_DIR}/${NAME}.${kind} RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "example ${NAME}: ${WORK_DIR}/${NAME}.${kind} differs from "
                        "examples/expected/${NAME}.${kind} (after new response files: "
                        "examples/update-expected BUILD_DIR)")
  endif()
endforeach()
