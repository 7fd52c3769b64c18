// The surface module's reset for tests; the program does not use it.
#pragma once

namespace surface {

// Puts back what the module keeps for the whole program as it is at the program's start:
// no back buffer, no canvases chosen, the back buffer's canvas with its default pen, brush
// and font, no rubber band.
void ResetForTest();

}  // namespace surface
