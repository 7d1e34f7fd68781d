# cmake -DDORIL_SOURCE_DIR=<tree> [-DEXTRA_FRONT_ENDS=<folder>] -P CheckIncludeDirection.cmake
#
# Fails, listing every offending line, when a file includes a header of a
# folder above its own (see DorilLayers.cmake):
#   - a layer folder: only its own layer and the layers below it;
#   - a front end: every layer, itself, no other front end;
#   - tools/: the layers up to DORIL_TOOLS_TOP_LAYER and tools/;
#   - tests/<folder>/: what <folder> may include, and tests/;
#   - tools/lbrf/<layer>/ and tests/tools/lbrf/<layer>/, besides the rule of
#     tools/: only tools/lbrf/ layers up to its own (DORIL_LBRF_LAYERS).
# bench/, tests/fuzz/ and main.cpp may include anything and are not checked.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/DorilLayers.cmake)
if(NOT DORIL_SOURCE_DIR)
  message(FATAL_ERROR "DORIL_SOURCE_DIR is not set")
endif()
if(DEFINED EXTRA_FRONT_ENDS)
  list(APPEND DORIL_FRONT_ENDS ${EXTRA_FRONT_ENDS})
  list(REMOVE_DUPLICATES DORIL_FRONT_ENDS)
endif()
set(known ${DORIL_LAYERS} ${DORIL_FRONT_ENDS} tools tests bench)

# Sets `result` to the folders that `group` may include.
function(allowed_folders group result)
  if(group STREQUAL "tools")
    list(FIND DORIL_LAYERS ${DORIL_TOOLS_TOP_LAYER} top)
    list(SUBLIST DORIL_LAYERS 0 ${top} allowed)
    list(APPEND allowed ${DORIL_TOOLS_TOP_LAYER} tools)
  elseif(group IN_LIST DORIL_FRONT_ENDS)
    set(allowed ${DORIL_LAYERS} ${group})
  else()
    list(FIND DORIL_LAYERS ${group} index)
    math(EXPR length "${index} + 1")
    list(SUBLIST DORIL_LAYERS 0 ${length} allowed)
  endif()
  set(${result} ${allowed} PARENT_SCOPE)
endfunction()

set(violations "")
set(checked 0)
# Checks the files under `directory` against the folders `group` may include.
function(check_directory directory group extra)
  if(NOT IS_DIRECTORY ${DORIL_SOURCE_DIR}/${directory})
    return()
  endif()
  allowed_folders(${group} allowed)
  list(APPEND allowed ${extra})
  list(JOIN allowed ", " allowedText)
  file(GLOB_RECURSE files RELATIVE ${DORIL_SOURCE_DIR} ${DORIL_SOURCE_DIR}/${directory}/*.h
       ${DORIL_SOURCE_DIR}/${directory}/*.cpp)
  list(LENGTH files count)
  math(EXPR total "${checked} + ${count}")
  set(checked ${total} PARENT_SCOPE)
  foreach(file IN LISTS files)
    file(STRINGS ${DORIL_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" folder "${line}")
      if(folder IN_LIST known AND NOT folder IN_LIST allowed)
        string(STRIP "${line}" line)
        list(APPEND violations "${file}: ${line} (${directory}/ may include only ${allowedText})")
      endif()
    endforeach()
  endforeach()
  set(violations ${violations} PARENT_SCOPE)
endfunction()

foreach(group IN LISTS DORIL_LAYERS DORIL_FRONT_ENDS)
  check_directory(${group} ${group} "")
  check_directory(tests/${group} ${group} tests)
endforeach()
check_directory(tools tools "")
check_directory(tests/tools tools tests)

# Checks the files under `directory` against the layers of the response tool
# up to `layer`.
function(check_lbrf_layer directory layer)
  if(NOT IS_DIRECTORY ${DORIL_SOURCE_DIR}/${directory})
    return()
  endif()
  list(FIND DORIL_LBRF_LAYERS ${layer} index)
  math(EXPR length "${index} + 1")
  list(SUBLIST DORIL_LBRF_LAYERS 0 ${length} allowed)
  list(JOIN allowed ", " allowedText)
  file(GLOB_RECURSE files RELATIVE ${DORIL_SOURCE_DIR} ${DORIL_SOURCE_DIR}/${directory}/*.h
       ${DORIL_SOURCE_DIR}/${directory}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${DORIL_SOURCE_DIR}/${file} lines
         REGEX "^[ \t]*#[ \t]*include[ \t]*\"tools/lbrf/[^\"/]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"tools/lbrf/([^\"/]+)/.*$" "\\1" folder
                           "${line}")
      if(folder IN_LIST DORIL_LBRF_LAYERS AND NOT folder IN_LIST allowed)
        string(STRIP "${line}" line)
        list(APPEND violations
             "${file}: ${line} (${directory}/ may include only tools/lbrf/ ${allowedText})")
      endif()
    endforeach()
  endforeach()
  set(violations ${violations} PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS DORIL_LBRF_LAYERS)
  check_lbrf_layer(tools/lbrf/${layer} ${layer})
  check_lbrf_layer(tests/tools/lbrf/${layer} ${layer})
endforeach()

if(violations)
  list(LENGTH violations count)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "${count} include(s) against the layer order:\n  ${text}")
endif()
message(STATUS "Include direction: ${checked} files follow the layer order")
