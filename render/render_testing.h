// The render module's reset for tests; the program does not use it.
#pragma once

namespace render {

// Puts back what the module keeps for the whole program as it is at the program's start:
// the view, the kernel's instruction set (the best one) and its finishing of orbits that
// repeat (on).
void ResetForTest();

}  // namespace render
