# `ferrowyn map` end to end: generate, check, author, preview, the shipped default city, and broken
# input refused with a clear message and a failing exit code.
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

function(expect_in text what)
  string(FIND "${text}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${what}\" in:\n${text}")
  endif()
endfunction()

ferrowyn(ok map generate --seed 3 --blocks 4 5 -o ${OUT}/town.map.json)
expect_in("${out}" "wrote ${OUT}/town.map.json")
ferrowyn(ok map check ${OUT}/town.map.json)
foreach(line "map: Ferrowyn city (seed 3, 4 x 5 blocks)" "roads: " "lanes: " "(0 dead ends)" "intersections: "
             "total lane length: " "OK")
  expect_in("${out}" "${line}")
endforeach()

ferrowyn(ok map preview ${OUT}/town.map.json -o ${OUT}/town.png --scale 1)
file(READ ${OUT}/town.png signature LIMIT 4 HEX)
if(NOT signature STREQUAL "89504e47")
  message(FATAL_ERROR "the preview is not a PNG file")
endif()

# A hand edit that moves a lane leaves its stored facings stale: refused, then repaired by author.
file(READ ${OUT}/town.map.json text)
string(REPLACE "\"length\": " "\"length\": 1" edited "${text}")
file(WRITE ${OUT}/edited.map.json "${edited}")
ferrowyn(fail map check ${OUT}/edited.map.json)
expect_in("${err}" "does not match the curve")
ferrowyn(ok map author ${OUT}/edited.map.json)
ferrowyn(ok map check ${OUT}/edited.map.json)

ferrowyn(ok map check default)
expect_in("${out}" "seed 1, 6 x 6 blocks")

file(WRITE ${OUT}/broken.map.json "{\"format\": \"ferrowyn-map\", \"version\": 9}")
ferrowyn(fail map check ${OUT}/broken.map.json)
expect_in("${err}" "broken.map.json: unsupported map version 9 (this build reads version 1)")
ferrowyn(fail map check ${OUT}/missing.map.json)
expect_in("${err}" "cannot read the file")
ferrowyn(fail map generate --blocks 2 9 -o ${OUT}/small.map.json)
expect_in("${err}" "a city has 3 to 64 blocks each way (got 2)")
