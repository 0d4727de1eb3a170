# `ferrowyn traffic` and `ferrowyn run` as a player meets them: numbers out of range refused with a
# readable range, a city too small for the traffic asked for says why spawning stopped, and the
# engine's information lines appear only with --verbose.
# Run with -DFERROWYN=<executable> -DOUT=<scratch folder>.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

function(ferrowyn expect)
  execute_process(COMMAND ${FERROWYN} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "ok" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "ferrowyn ${ARGN} failed (${rc}): ${out}${err}")
  endif()
  if(expect STREQUAL "fail" AND rc EQUAL 0)
    message(FATAL_ERROR "ferrowyn ${ARGN} should have failed: ${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_match text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${text}")
  endif()
endfunction()

# The arguments and the message, separated by "|".
set(refused
    "run|--dt|nan|--dt: must be a number from 0.0001 to 0.333333 \\(got nan\\)"
    "run|--dt|1e30|--dt: must be a number from 0.0001 to 0.333333 \\(got 1e30\\)"
    "run|--frames|-1|--frames: must be a number from 0 to 10000000 \\(got -1\\)"
    "traffic|--seconds|inf|--seconds: must be a number from 0.1 to 36000 \\(got inf\\)"
    "traffic|--tier|99999999999|--tier: must be a number from 0 to 10 \\(got 99999999999\\)"
    "map|preview|default|-o|${OUT}/x.png|--scale|nan|--scale: must be a number from 0.1 to 16 \\(got nan\\)")
foreach(case ${refused})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts -1 message)
  list(REMOVE_AT parts -1)
  ferrowyn(fail ${parts})
  expect_match("${err}" "${message}")
  string(LENGTH "${err}" length)
  if(length GREATER 200)
    message(FATAL_ERROR "an unreadably long refusal:\n${err}")
  endif()
endforeach()

ferrowyn(ok map generate --blocks 3 3 -o ${OUT}/small.map.json)
ferrowyn(ok traffic --map ${OUT}/small.map.json --vehicles 5000 --seconds 0.1)
expect_match("${out}" "spawned [0-9]+ of 5000 vehicles in [0-9]+ calls: no room left, the last 20000 tries")

foreach(verbose OFF ON)
  set(flag)
  if(verbose)
    set(flag --verbose)
  endif()
  ferrowyn(ok traffic --vehicles 30 --seconds 12 --ram 1 --action-when-hit rejoin --speed 0 ${flag})
  string(FIND "${err}" "[info]" at)
  if(verbose AND at EQUAL -1)
    message(FATAL_ERROR "--verbose showed no information lines:\n${err}")
  endif()
  if(NOT verbose AND NOT at EQUAL -1)
    message(FATAL_ERROR "information lines without --verbose:\n${err}")
  endif()
endforeach()
