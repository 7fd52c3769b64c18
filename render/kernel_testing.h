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

// Switches the finishing of pixels whose orbit repeats exactly off or back on (the default).
void SetCycleDetectionForTest(bool on);

// How many pixels so far were finished because their orbit repeated.
int64_t CycleFinishesForTest();

}  // namespace render
