# Turns one man page source into roff and its gzip'd copy:
#   cmake -DSOURCE=page.1.scd -DOUTPUT=page.1 -DFRAGMENTS=dir -DSCDOC=scdoc -DEPOCH=seconds
#         -DVERSION=x.y.z -DDEMODIR=path -DBINDIR=path -P render.cmake
# @HOST_OPTIONS@ and @HOST_ENVIRONMENT@ take in the fragments the three DOS programs share, so
# that each host option is described once.
cmake_minimum_required(VERSION 3.20)
file(READ "${SOURCE}" page)
foreach(fragment HOST_OPTIONS HOST_ENVIRONMENT)
  string(TOLOWER "${fragment}" name)
  string(REPLACE "_" "-" name "${name}")
  file(READ "${FRAGMENTS}/${name}.scd" text)
  string(STRIP "${text}" text)
  string(REPLACE "@${fragment}@" "${text}" page "${page}")
endforeach()
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@DEMODIR@" "${DEMODIR}" page "${page}")
string(REPLACE "@BINDIR@" "${BINDIR}" page "${page}")
if(page MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "${SOURCE}: ${CMAKE_MATCH_0} is not replaced")
endif()
file(WRITE "${OUTPUT}.scd" "${page}")

# The page's date is the release's, so that a build gives the same page whenever it runs.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${EPOCH}" "${SCDOC}"
                INPUT_FILE "${OUTPUT}.scd" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}")
endif()
# Characters beyond ASCII as roff's own names, so that groff reads the page in any locale.
file(READ "${OUTPUT}" roff)
string(REPLACE "×" "\\(mu" roff "${roff}")
string(REPLACE "−" "\\(mi" roff "${roff}")
# scdoc's one line after a table is lost under the table's bottom rule on a terminal.
string(REPLACE ".TE\n.sp 1\n" ".TE\n.sp 1\n.P\n" roff "${roff}")
if(roff MATCHES "[^\t\n -~]")
  message(FATAL_ERROR "${SOURCE}: a character beyond ASCII has no roff name here")
endif()
file(WRITE "${OUTPUT}" "${roff}")
execute_process(COMMAND gzip -9n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
