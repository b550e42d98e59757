// Removing many positions from a column at once: one pass, however many go.
#pragma once

#include <cstddef>
#include <span>

namespace consulta::catalogue {

// Removes the elements at `positions` (ascending, no repeats, each below the size).
template <typename Column>
void eraseSorted(Column& column, std::span<const std::size_t> positions) {
    if (positions.empty()) {
        return;
    }
    std::size_t kept = positions.front();
    std::size_t next = 0;
    for (std::size_t at = kept; at < column.size(); ++at) {
        if (next < positions.size() && positions[next] == at) {
            ++next;
        } else {
            column[kept++] = column[at];
        }
    }
    column.resize(kept);
}

}  // namespace consulta::catalogue
