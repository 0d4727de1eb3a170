# `ferrowyn traffic` with rams: every action when hit runs and reports what the rams did, and an
# unknown action is refused with a failing exit code.
# Run with -DFERROWYN=<executable>.

function(traffic expect)
  execute_process(COMMAND ${FERROWYN} traffic --vehicles 30 --seconds 12 ${ARGN} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "ok" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "ferrowyn traffic ${ARGN} failed (${rc}): ${out}${err}")
  endif()
  if(expect STREQUAL "fail" AND rc EQUAL 0)
    message(FATAL_ERROR "ferrowyn traffic ${ARGN} should have failed: ${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_match text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${text}")
  endif()
endfunction()

foreach(action stay physical rejoin)
  traffic(ok --action-when-hit ${action} --ram 1 --speed 0)
  expect_match("${out}" "vehicles hit: ${action}; rams: 1")
  expect_match("${out}" "hits [1-9][0-9]* \\([0-9]+ with sparks\\); vehicles burning [0-9]+, exploded [0-9]+")
  if(action STREQUAL "stay")
    # Hit, but on its lane all the same.
    expect_match("${out}" "rammed 1 of 1 in 1 attempts, 0 knocked off their lanes")
    expect_match("${out}" "off their lanes 0 times")
  else()
    expect_match("${out}" "rammed 1 of 1 in 1 attempts, 1 knocked off their lanes: ")
    expect_match("${out}" "off their lanes [1-9][0-9]* times")
  endif()
endforeach()

traffic(fail --action-when-hit fly)
expect_match("${err}" "--action-when-hit")
