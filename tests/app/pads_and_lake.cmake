# A scripted headless run: the car drives into the lake (the black cover, then a new car) and
# then over the big boost pad (the speed jump shows in the log and in the once-a-second line).
# Run with -DFERROWYN=<executable> -DOUT=<scratch folder>.

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/pads.txt "1 tap Play\n4 drive Lake\n30 drive Booster2\n")
execute_process(COMMAND ${FERROWYN} play --headless --seconds 120 --seed 1 --data ${OUT}/data
                        --script ${OUT}/pads.txt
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
expect_match("[0-9]+ s  screen black cover")
expect_match("screen black cover[^\n]*\n[^\n]*\n[^\n]*\n *[0-9]+ s  screen playing")
expect_match("drive to Booster2: [0-9]+ m by road")
expect_match("log: Booster2: ([3-6][0-9]) km/h to (1[3-9][0-9]) km/h")
expect_match("screen playing [^\n]*speed 1[0-9][0-9] km/h")
