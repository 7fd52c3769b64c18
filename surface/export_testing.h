// Test hooks of the picture writers.
#pragma once

#include <cstdint>

namespace surface {

// From now on, a write that would take a picture file past `afterBytes` bytes fails with
// the system error `error` (e.g. ENOSPC), as a full disk does. error 0 switches it off.
void FailPictureWritesForTest(int error, int64_t afterBytes);

}  // namespace surface
