/*
 * Puts the view and the kernel's test switches back to their defaults.
 */
#include "render/render_testing.h"

#include "render/kernel_testing.h"
#include "render/render.h"

namespace render {

void ResetForTest() {
    View = {};
    ForceKernelTargetForTest("");
    SetCycleDetectionForTest(true);
}

}  // namespace render
