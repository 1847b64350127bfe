# Labels for the discovered tests, read by ctest after the test list: "slow" for those that run
# the built program at length, POV-Ray, a build, or long random batteries, "fast" for the rest, so
# that `ctest -L fast` is a quick loop while working (a few seconds) and plain `ctest` runs all.
#
# An entry is held against the full name as ctest lists it, Suite.Test, or Instance/Suite.Test/Value
# for a parameterized test: it names a suite (under any instance), an instance, or a test, and
# matches the names that begin with it up to a dot, a slash or the end.
set(dla_slow_tests
  BuildInstall BuildWithoutGoogleTest ClusterStats ClosedStreams EndlessInput ExamplesRenderScript
  ExamplesLetters FitCamera FreeWalk Gallery Growth GrowthProgram IndexedWalk JumpEquivalence JumpEquivalencePower
  JumpProgram OutOfMemory ParallelWalker PointsFile
  Progress ReleaseWarningRun RenderTest SceneLock SeedsProgram Speculation ViewRun
  # every shipped variable file run and rendered, and every doc page's commands (its links are quick)
  Examples Docs/DocPage.EveryRunnableCommandRunsAsShown
  # whole runs of both programs on the same settings; a hundred runs stopped at random times, on
  # one thread and on fifteen; a run of 5,000 particles
  Files RunOutputs.StoppedRunsOutputsAgree Summary.TheFitHintForAClusterOutOfView
  # whole runs that go on until the stall warning, stopped with Ctrl-C
  StallWatch.AWholeRunThatStallsWarnsAndKeepsItsLinesWhenStopped
  StallWatch.GlidersThatBarelyMoveAreWarnedAboutByBothPrograms)

# Whether the full name test begins with entry up to a dot, a slash or its end.
function(dla_name_begins_with test entry out)
  set(${out} FALSE PARENT_SCOPE)
  string(FIND "${test}" "${entry}" at)
  if(NOT at EQUAL 0)
    return()
  endif()
  string(LENGTH "${entry}" length)
  string(SUBSTRING "${test}" ${length} 1 next)
  if(next STREQUAL "" OR next STREQUAL "." OR next STREQUAL "/")
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

set(dla_unmatched_entries ${dla_slow_tests})
foreach(test IN LISTS dla_tests_TESTS)
  # The name without its instance, for the suites.
  string(REGEX REPLACE "^[A-Za-z0-9_]+/([A-Za-z0-9_]+\\.)" "\\1" bare "${test}")
  set(label fast)
  foreach(entry IN LISTS dla_slow_tests)
    dla_name_begins_with("${test}" "${entry}" whole)
    dla_name_begins_with("${bare}" "${entry}" suite)
    if(whole OR suite)
      set(label slow)
      list(REMOVE_ITEM dla_unmatched_entries "${entry}")
    endif()
  endforeach()
  set_tests_properties("${test}" PROPERTIES LABELS ${label})
endforeach()
# An entry that matches no test (one renamed, say) would leave the test it meant among the fast.
if(dla_tests_TESTS AND dla_unmatched_entries)
  message(WARNING "tests/labels.cmake: no test is named by ${dla_unmatched_entries}; rename the entry with its test")
endif()
