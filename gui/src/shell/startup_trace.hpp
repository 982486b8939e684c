// Timestamps of the program's start-up stages, for finding what start-up waits for.
//
// With CORVANE_STARTUP_TRACE=1 in the environment, each stage prints one line to standard
// error the first time it is reached:
//
//   corvane-startup <stage> <CLOCK_MONOTONIC in milliseconds> <CPU milliseconds>
//
// The clock is the machine's monotonic clock, so a launcher (bench/startup) subtracts its
// own reading taken just before it started the program. The CPU time is this process's
// (every thread, user and system) so far: unlike the clock, it barely depends on how
// busy the machine is. Without the variable nothing is
// printed and a stage costs one relaxed load.
#pragma once

namespace corvane::shell {

// Records `stage` (a literal) once; later calls with the same name print nothing.
void startup_stage(const char* stage);

}  // namespace corvane::shell
