# Compiles the user's help pages in this folder into kestrow.chm with chmcmd
# (Free Pascal's CHM compiler, Debian package fp-utils). Included by the
# Windows build; the program opens the file from its own folder, so it is
# written to the top of the build tree, beside the executable.

find_program(KESTROW_CHMCMD chmcmd)
if(NOT KESTROW_CHMCMD)
  message(FATAL_ERROR
    "chmcmd was not found, so the help file kestrow.chm cannot be built.\n"
    "Install Free Pascal's utilities (Debian/Ubuntu: apt-get install fp-utils) "
    "or pass -DKESTROW_CHMCMD=/path/to/chmcmd.")
endif()

set(KESTROW_HELP_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KESTROW_HELP_FILE ${CMAKE_BINARY_DIR}/kestrow.chm)
# chmcmd writes its output beside the project file, so it works on a copy in
# the build tree and the source folder stays clean.
set(KESTROW_HELP_STAGE ${CMAKE_BINARY_DIR}/help-stage)
file(MAKE_DIRECTORY ${KESTROW_HELP_STAGE})

# The About page is made from its template here, so that it shows the
# version of project(); chmcmd finds it in the stage beside the copies.
set(KESTROW_HELP_ABOUT ${KESTROW_HELP_STAGE}/about.htm)
configure_file(${KESTROW_HELP_DIR}/about.htm.in ${KESTROW_HELP_ABOUT} @ONLY)

file(GLOB KESTROW_HELP_SOURCES CONFIGURE_DEPENDS
  ${KESTROW_HELP_DIR}/*.htm
  ${KESTROW_HELP_DIR}/*.css
  ${KESTROW_HELP_DIR}/*.hhc
  ${KESTROW_HELP_DIR}/*.hhk
  ${KESTROW_HELP_DIR}/*.hhp)

add_custom_command(
  OUTPUT ${KESTROW_HELP_FILE}
  # No old result may survive a failed run: chmcmd ends with status 0 when it
  # cannot read the project, and then the final copy fails the build.
  COMMAND ${CMAKE_COMMAND} -E rm -f ${KESTROW_HELP_STAGE}/kestrow.chm
  COMMAND ${CMAKE_COMMAND} -E copy ${KESTROW_HELP_SOURCES} ${KESTROW_HELP_STAGE}
  COMMAND ${KESTROW_CHMCMD} --verbosity 1 kestrow.hhp
  COMMAND ${CMAKE_COMMAND} -E copy ${KESTROW_HELP_STAGE}/kestrow.chm ${KESTROW_HELP_FILE}
  WORKING_DIRECTORY ${KESTROW_HELP_STAGE}
  DEPENDS ${KESTROW_HELP_SOURCES} ${KESTROW_HELP_ABOUT}
  COMMENT "Compiling the help file kestrow.chm"
  VERBATIM)
add_custom_target(kestrow_help ALL DEPENDS ${KESTROW_HELP_FILE})

# The compiled file holds every page of the project and opens at the overview;
# the project is read in the stage, where the About page is.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME help_file_holds_every_page
    COMMAND ${Python3_EXECUTABLE} ${KESTROW_HELP_DIR}/check_chm.py
            ${KESTROW_HELP_FILE} ${KESTROW_HELP_STAGE}/kestrow.hhp)
endif()
# The About page names the version that the program's resources and its
# network link report.
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
add_test(NAME help_about_page_shows_the_version COMMAND ${CMAKE_COMMAND} -E cat ${KESTROW_HELP_ABOUT})
set_tests_properties(help_about_page_shows_the_version PROPERTIES
  PASS_REGULAR_EXPRESSION "<b>Kestrow ${version_pattern}</b>")
