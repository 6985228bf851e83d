#pragma once

// Only in the test build of the program: VXSETUP_TEST_PAUSE names one pause point (for example
// "merge:Kestrel.zip"); the first time the run reaches it the program says "paused at POINT" on
// standard error and stops itself with SIGSTOP, for the test to kill or continue it.
// VXSETUP_TEST_TRACE names a file that gets a line "MILLISECONDS POINT" (since the epoch) for
// every point the run passes, from any thread: the benchmarks' time breakdown.
void InstallTestPausePoints();
