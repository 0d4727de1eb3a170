# `ferrowyn play --headless` with the local ad SDK, as a player meets the ads: the consent question
# on the first run, the banner after Continue, an interstitial before the drive, a rewarded video
# for fuel closed early (nothing paid) and one watched to the end (refuelled); then the ad test
# panel scene. Run with -DFERROWYN=<executable> -DOUT=<scratch folder>.

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

function(play)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env FERROWYN_ADS_VIDEO_SECONDS=2 FERROWYN_ADS_DELAY=0.25
                          ${FERROWYN} play --headless --data ${OUT}/data ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ferrowyn play ${ARGN} failed (${rc}): ${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_match text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${text}")
  endif()
endfunction()

file(WRITE ${OUT}/ads.txt "\
1 tap Play
1.5 tap Continue
2 tap Play
5.5 tap Close
9 tap FuelVideo
10 tap Close
11 tap FuelVideo
12 tap FuelVideo
15 tap Close
16 tap FuelVideo
")
play(--seconds 17 --script ${OUT}/ads.txt)
# The menu waits behind the consent question; after Continue the banner shows at once.
expect_match("${out}" "1.00 s  tap Play \\(main menu\\): covered")
expect_match("${out}" "1.50 s  tap Continue \\(main menu\\)")
expect_match("${out}" "2 s  screen main menu +distance +km  car +[0-9]+ km/h  traffic  0  frame [^\n]*ads: banner\n")
# An interstitial was ready, so Play shows it behind the advert cover before the drive.
expect_match("${out}" "2.00 s  tap Play \\(main menu\\)\n")
expect_match("${out}" "log: HandleInterstitialOpened event received")
expect_match("${out}" "5 s  screen advert cover[^\n]*ads: banner, interstitial")
expect_match("${out}" "5.50 s  tap Close[^\n]*\n *log: HandleInterstitialClosed event received")
expect_match("${out}" "8 s  screen playing")
# Closed early: no fuel, the video button stays.
expect_match("${out}" "10 s  screen playing[^\n]*rewarded video")
expect_match("${out}" "11.00 s  tap FuelVideo \\(playing\\)")
# Watched to the end: the reward hides the button and counts the video.
expect_match("${out}" "15 s  screen playing[^\n]*rewarded video \\(0.0 s left\\)")
expect_match("${out}" "16.00 s  tap FuelVideo \\(playing\\): no such button shown")
expect_match("${out}" "stored: PlayerNo 0, DriftCount [0-9.]+, TotalWatchedVideos 1,")

# The ad test panel scene: its buttons drive the manager, and its scene button opens the game.
file(WRITE ${OUT}/panel.txt "\
0.5 tap LoadBanner
1 tap LoadInterstitial
2 tap ShowInterstitial
3 tap Close
3.5 tap SceneLoad
")
play(--scene ad-test --seconds 5 --script ${OUT}/panel.txt)
expect_match("${out}" "2 s  screen none[^\n]*ads: banner\n")
expect_match("${out}" "3 s  screen none[^\n]*ads: banner, interstitial")
expect_match("${out}" "log: HandleInterstitialClosed event received")
expect_match("${out}" "5 s  screen main menu[^\n]*ads: banner")
