// Timestamps of the phases of one run (start, request sent, first and last body byte, check
// done, layout done, exit), for the benchmarks' breakdown of where a large run's time goes.
// Compiled in only in a benchmark build (TOLLCALLER_PHASE_MARKS); in every other build each
// mark is an empty inline function, so the product carries none of it.
#pragma once

namespace tollcaller::base::phase {

#ifdef TOLLCALLER_PHASE_MARKS
// Records the monotonic clock under name; the first mark of a name wins. Any thread.
void mark(const char* name) noexcept;
// Writes every mark to standard error as "phase NAME SECONDS" (CLOCK_MONOTONIC), in order.
void report() noexcept;
#else
inline void mark(const char*) noexcept {}
inline void report() noexcept {}
#endif

}  // namespace tollcaller::base::phase
