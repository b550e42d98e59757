// Whether a running program holds a product file (ProductFile::claim()'s lock), for the tools
// that would otherwise replace it under that program.
#pragma once

#include <string>

namespace consulta::catalogue::claimcheck {

// True when another process holds the lock on "<final target>.lock". Creates nothing: no lock
// file means no run has ever held the file.
bool isClaimed(const std::string& productPath);

}  // namespace consulta::catalogue::claimcheck
