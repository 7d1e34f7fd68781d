# cmake -DBUILD_DIR=<build tree> -DPREFIX=<scratch prefix> -DVERSION=<version> -P install_test.cmake
#
# Installs the build into PREFIX and checks that the program, its manual page
# (of this version) and the response files are there, and that the installed
# program runs on its installed data.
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

# The installed program takes its installed response files, not the build
# tree's: with the build tree's data broken for the while, the installed
# program still runs (and names the installed files) and the build tree's
# program fails. The build tree's data are put back whatever happens.
set(problem ${PREFIX}/../install-problem.inp)
file(WRITE ${problem} "1000\n10\n1.25\n0 0\n0 0\n0.00122\n2.0 1.0\n600\n2\n1\n75\n")
set(buildData ${BUILD_DIR}/data)
set(movedData ${BUILD_DIR}/data.moved-by-install-test)
if(EXISTS ${movedData})
  message(FATAL_ERROR "${movedData} is left from an earlier run: move it back to ${buildData}")
endif()
file(RENAME ${buildData} ${movedData})
file(MAKE_DIRECTORY ${buildData})
foreach(name LOWGAM.DAT HIGHGAM.DAT)
  file(WRITE ${buildData}/${name} "not a response file\n")
endforeach()
execute_process(COMMAND ${PREFIX}/${CMAKE_INSTALL_BINDIR}/doril run ${problem} --quiet
                WORKING_DIRECTORY ${PREFIX}
                OUTPUT_VARIABLE installedOut ERROR_VARIABLE installedErr
                RESULT_VARIABLE installedStatus)
execute_process(COMMAND ${PREFIX}/${CMAKE_INSTALL_BINDIR}/doril --help
                OUTPUT_VARIABLE installedHelp RESULT_VARIABLE helpStatus)
execute_process(COMMAND ${BUILD_DIR}/doril run ${problem} --quiet WORKING_DIRECTORY ${PREFIX}
                OUTPUT_QUIET ERROR_VARIABLE buildErr RESULT_VARIABLE buildStatus)
file(REMOVE_RECURSE ${buildData})
file(RENAME ${movedData} ${buildData})

set(installedData ${PREFIX}/${CMAKE_INSTALL_DATADIR}/doril)
if(NOT installedStatus EQUAL 0)
  message(FATAL_ERROR "the installed program failed with the build tree's data broken: "
                      "${installedErr}")
endif()
if(NOT installedOut MATCHES "${installedData}/LOWGAM.DAT"
   OR NOT installedOut MATCHES "${installedData}/HIGHGAM.DAT")
  message(FATAL_ERROR "the installed program's report does not name ${installedData}:\n"
                      "${installedOut}")
endif()
if(NOT helpStatus EQUAL 0 OR installedHelp MATCHES "${buildData}")
  message(FATAL_ERROR "the installed program's --help lists the build tree:\n${installedHelp}")
endif()
if(buildStatus EQUAL 0 OR NOT buildErr MATCHES "LOWGAM.DAT")
  message(FATAL_ERROR "the build tree's program did not read the build tree's data "
                      "(status ${buildStatus}): ${buildErr}")
endif()
