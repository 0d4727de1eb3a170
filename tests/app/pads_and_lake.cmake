# A scripted headless run: the car drives into the lake (the black cover, then a new car), then the
# new car drives over a boost pad (the speed jump shows in the log and in the once-a-second line).
# The drives go along the lanes among the traffic of seed 1: a change to the city or its traffic may
# call for other times here. Run with -DFERROWYN=<executable> -DOUT=<scratch folder>.

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/pads.txt "0.5 tap Continue\n1 tap Play\n5 drive Lake\n60 drive Booster1\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env FERROWYN_ADS_FAIL=1 ${FERROWYN} play --headless --seconds 120
                        --seed 1 --data ${OUT}/data --script ${OUT}/pads.txt
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ferrowyn play failed (${rc}): ${out}${err}")
endif()

function(expect_match pattern)
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${out}")
  endif()
endfunction()

expect_match("drive to Lake: [0-9]+ m by road")
# The black cover for a couple of seconds, then play goes on with the new car.
expect_match("s  screen black cover[^\n]*\n[^\n]*\n[^\n]*\n *[0-9]+ s  screen playing")
expect_match("drive to Booster1: [0-9]+ m by road")
expect_match("log: Booster1: [1-6][0-9] km/h to (9[0-9]|1[0-4][0-9]) km/h")
expect_match("log: Booster1[^\n]*\n *[0-9]+ s  screen playing [^\n]*car +(9[0-9]|1[0-4][0-9]) km/h")
expect_match("log: Destroyed")
