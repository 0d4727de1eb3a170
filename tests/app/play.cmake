# `ferrowyn play --headless` as a player runs it: one run picks a car in the garage and drives, a
# second process on the same data folder reads the car and the distance back; a broken script or
# map is refused with a failing exit code and a message that says where.
# Run with -DFERROWYN=<executable> -DOUT=<scratch folder>.

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

# These runs are about the game itself: the ad network has no fill, so no interstitial delays Play.
function(play expect)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env FERROWYN_ADS_FAIL=1 ${FERROWYN} play --headless --data ${OUT}/data ${ARGN} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "ok" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "ferrowyn play ${ARGN} failed (${rc}): ${out}${err}")
  endif()
  if(expect STREQUAL "fail" AND rc EQUAL 0)
    message(FATAL_ERROR "ferrowyn play ${ARGN} should have failed: ${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_match text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${text}")
  endif()
endfunction()

# First process: a fresh data folder; play, earn 10 km, choose car 2 in the garage, drive on.
file(WRITE ${OUT}/pick.txt "# answer the ads question, then pick the second car\n0.5 tap Continue\n1 tap Play\n4 cash 10\n4.5 tap Garage\n5 tap Next\n5.5 tap Select\n")
play(ok --seconds 7 --script ${OUT}/pick.txt)
expect_match("${out}" "saved state: PlayerNo 0, DriftCount 0.1000")
expect_match("${out}" "tap Select \\(garage\\)")
expect_match("${out}" "7 s  screen playing +distance +10\\.1[0-9] km  car +[0-9]+ km/h  traffic 50")
expect_match("${out}" "stored: PlayerNo 1, DriftCount 10\\.1")

# Second process, same folder: the car and the distance come back.
play(ok --seconds 4)
expect_match("${out}" "saved state: PlayerNo 1, DriftCount 10\\.1")
expect_match("${out}" "tap Play \\(main menu\\)")
expect_match("${out}" "4 s  screen playing +distance +10\\.1[0-9] km")

# The back key on the menu opens the quit prompt, and quitting ends the run.
file(WRITE ${OUT}/quit.txt "1 key Escape\n2 tap QuitYes\n")
play(ok --seconds 30 --script ${OUT}/quit.txt)
expect_match("${out}" "key Escape \\(main menu\\)")
expect_match("${out}" "tap QuitYes \\(quit prompt\\)")
expect_match("${out}" "the player quit after 2\\.0")

file(WRITE ${OUT}/bad.txt "1 tap Play\n2 key Esc4pe\n")
play(fail --seconds 3 --script ${OUT}/bad.txt)
expect_match("${err}" "bad.txt: line 2: unknown key \"Esc4pe\"")

file(WRITE ${OUT}/broken.map.json "{\"format\": \"ferrowyn-map\", \"version\": 1, \"roads\": ")
play(fail --seconds 3 --map ${OUT}/broken.map.json)
expect_match("${err}" "broken.map.json")
