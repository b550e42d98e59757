// Puts a list sent from a browser into the import folder whole: written under a hidden name the
// folder passes over, flushed, then renamed in under its own name without replacing a file, so
// the folder never takes it half-written and a list waiting there is never overwritten. Blocks
// on the disk: run it off the user-interface thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"

namespace consulta::webconsole {

struct Placement {
    enum class Result { Placed, NameTaken, Failed };
    Result result = Result::Failed;
    std::string error;  // when Failed: what could not be done, and the system's reason
};

// A list's bytes as they came: held in memory, or in a file (a body streamed to disk), read
// from its start.
struct SentList {
    std::string inMemory;
    common::UniqueFd file;
    std::size_t size = 0;
};

// The hidden names' start: the import folder passes over names that start with a dot.
inline constexpr std::string_view kPlacingPrefix = ".enviando-";

// Why `name` cannot be a list's name in the folder (a path, a name the folder would pass over,
// another ending, control characters, too long), in Portuguese; empty when it can.
std::string listNameProblem(std::string_view name);
// The list is whole (its length was given), so a last line without its line end gets CR LF
// (not a UTF-16 one, whose line end is two bytes): the folder would otherwise wait for the rest
// of a line that never comes.
Placement placeList(const std::string& folder, const std::string& name, const SentList& list);
// Removes the hidden files a run that ended mid-write left in `folder`.
void removeUnfinishedPlacements(const std::string& folder);

}  // namespace consulta::webconsole
