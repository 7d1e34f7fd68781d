# cmake -DBUILD_DIR=<build tree> -DPREFIX=<scratch prefix> -DVERSION=<version> -P install_test.cmake
#
# Installs the build into PREFIX and checks that the program, its manual page
# (of this version) and the response files are there, and that the installed
# program runs.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()
include(GNUInstallDirs)
foreach(file ${CMAKE_INSTALL_BINDIR}/doril ${CMAKE_INSTALL_MANDIR}/man1/doril.1
             ${CMAKE_INSTALL_DATADIR}/doril/LOWGAM.DAT ${CMAKE_INSTALL_DATADIR}/doril/HIGHGAM.DAT)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/doril.1 manual)
if(NOT manual MATCHES "\"doril ${VERSION}\"")
  message(FATAL_ERROR "the manual page does not name version ${VERSION} in its .TH line")
endif()
execute_process(COMMAND ${PREFIX}/${CMAKE_INSTALL_BINDIR}/doril --version
                OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version STREQUAL "doril ${VERSION}\n")
  message(FATAL_ERROR "the installed program says '${version}' (status ${status})")
endif()
