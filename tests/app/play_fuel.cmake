# A scripted headless game runs out of fuel, refuels, opens the garage, selects an unlocked car and
# drives on; its output shows each step.
# Run with -DFERROWYN=<executable> -DOUT=<scratch folder>.

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/fuel.txt [=[
# Answer the ads question, play at 1 s; the tank runs dry two minutes after the HUD shows and
# refills in 5 s.
0.5 tap Continue
1 tap Play
131 tap Refuel
133 cash 10
134 tap Garage
135 tap Next
136 tap Select
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -E env FERROWYN_ADS_FAIL=1 ${FERROWYN} play --headless --seconds 145 --data ${OUT}/data --script ${OUT}/fuel.txt
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ferrowyn play failed (${rc}): ${out}${err}")
endif()

function(expect_match pattern)
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${out}")
  endif()
endfunction()

expect_match("124 s  screen playing ")
expect_match("126 s  screen fuel end ")
expect_match("tap Refuel \\(fuel end\\)")
expect_match("132 s  screen playing ")
expect_match("cash 10 km: distance driven now 10\\.[0-9]+ km")
expect_match("tap Garage \\(playing\\)")
expect_match("135 s  screen garage ")
expect_match("tap Select \\(garage\\)")
expect_match("145 s  screen playing +distance +10\\.[0-9]+ km  car +[1-9][0-9]* km/h  traffic 50")
expect_match("stored: PlayerNo 1, ")
