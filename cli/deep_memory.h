// Whether a deep view's reference orbit and its skip table fit into the machine's memory,
// checked before they are made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// The machine's physical memory in bytes; INT64_MAX where the system does not say.
int64_t MachineMemory();

// Bytes as decimal gigabytes with one decimal comma: "1,5 GB".
std::string Gigabytes(int64_t bytes);

// The message where a reference of referenceBytes and a skip table of tableBytes (0: none)
// do not fit into the machine's memory; nothing where they do.
std::optional<std::string> ReferenceMemoryShortfall(int64_t referenceBytes, int64_t tableBytes);

}  // namespace cli
