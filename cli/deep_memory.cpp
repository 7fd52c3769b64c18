/*
 * Compares the bytes a reference orbit and its skip table need with the physical memory sysconf
 * reports, and words the German refusal when they exceed it.
 */
#include "cli/deep_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace cli {

int64_t MachineMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // With INT64_MAX an unknown memory size does not lead to a refusal.
    if (pages <= 0 || pageSize <= 0) return INT64_MAX;
    return int64_t{pages} * pageSize;
}

std::string Gigabytes(int64_t bytes) {
    char text[32];
    // Decimal units: 16 GiB, 17179869184 bytes, show as 17,2 GB.
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e9);
    std::string figure = text;
    std::replace(figure.begin(), figure.end(), '.', ',');
    return figure + " GB";
}

std::optional<std::string> ReferenceMemoryShortfall(int64_t referenceBytes, int64_t tableBytes) {
    const int64_t machine = MachineMemory();
    if (referenceBytes + tableBytes <= machine) return std::nullopt;
    return "zu wenig Speicher: die Referenzbahn braucht " + Gigabytes(referenceBytes) +
           (tableBytes != 0 ? " und ihre Sprungtabelle " + Gigabytes(tableBytes) : std::string()) +
           ", der Rechner hat " + Gigabytes(machine);
}

}  // namespace cli
