# `ferrowyn traffic` keeps the town moving: over five minutes with fifty vehicles the mean speed factor
# stays high and no vehicle away from the player stands for long. A town whose traffic jams for good
# fails both. Run with -DFERROWYN=<executable>.

function(expect_flow)
  execute_process(COMMAND ${FERROWYN} traffic ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ferrowyn traffic ${ARGN} failed (${rc}): ${out}${err}")
  endif()
  if(NOT out MATCHES "mean speed factor over the last [0-9]+ s ([0-9.]+)")
    message(FATAL_ERROR "no late mean speed in:\n${out}")
  endif()
  set(speed ${CMAKE_MATCH_1})
  if(NOT out MATCHES "longest stand away from the player ([0-9.]+) s")
    message(FATAL_ERROR "no longest stand in:\n${out}")
  endif()
  set(stand ${CMAKE_MATCH_1})
  if(speed LESS 0.6 OR stand GREATER 120)
    message(FATAL_ERROR "ferrowyn traffic ${ARGN}: mean speed factor ${speed}, longest stand ${stand} s:\n${out}")
  endif()
endfunction()

expect_flow(--map default --vehicles 50 --seconds 300 --seed 1)
