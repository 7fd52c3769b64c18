// Hooks of the production kernel for its tests and the benchmark; the program does not use
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// The instruction sets ComputeCounts can use on this CPU, best first and the portable
// one-lane fallback last.
std::vector<std::string> KernelTargetsForTest();

// Makes ComputeCounts use the named instruction set; an empty name goes back to the best.
void ForceKernelTargetForTest(const std::string& name);

// How many ComputeCounts calls so far handed their view over to ReferenceCounts.
int64_t ReferenceFallbacksForTest();

// The CPU time, in seconds, of the worker thread that worked longest in the last pass of the
// production kernel: on a busy machine a better measure of the pass than the wall clock.
double BusiestWorkerSecondsForTest();

// Switches the finishing of pixels whose orbit repeats exactly off or back on (the default).
void SetCycleDetectionForTest(bool on);

// How many pixels so far were finished because their orbit repeated.
int64_t CycleFinishesForTest();

}  // namespace render
