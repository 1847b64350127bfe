# Labels for the discovered tests, read by ctest after the test list: "slow" for those that run
# the built program, POV-Ray, a build, or long random batteries, "fast" for the rest, so that
# `ctest -L fast` is a quick loop while working (a few seconds) and plain `ctest` runs all.
set(dla_slow_suites
  Build BuildInstall BuildWithoutGoogleTest ClusterStats ClosedStreams EndlessInput Examples ExamplesRenderScript
  Files FitCamera FreeWalk Gallery Growth GrowthProgram IndexedWalk OutOfMemory ParallelWalker PointsFile
  Progress ReleaseWarningRun RenderTest SceneLock Speculation StallWatch ViewRun)
foreach(test IN LISTS dla_tests_TESTS)
  string(REGEX REPLACE "^([A-Za-z0-9_]+/)?([A-Za-z0-9_]+)\\..*$" "\\2" suite "${test}")
  list(FIND dla_slow_suites "${suite}" at)
  if(at GREATER -1)
    set_tests_properties("${test}" PROPERTIES LABELS slow)
  else()
    set_tests_properties("${test}" PROPERTIES LABELS fast)
  endif()
endforeach()
