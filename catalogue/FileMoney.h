// The product file's money form, exact and the same whatever the locale: what the writer puts
// in a packet and what the readers take back, with fast paths for the usual prices (whole
// cents, sixteen-digit positional forms, short decimals) that give the general conversion's
// bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace consulta::catalogue::numbertext {

// The product file's money form: %.16g with '.' whatever the locale.
std::string fileMoney(double value);
// The same text written at `out`, which has room for kFileMoneyMaxSize bytes; answers its end.
inline constexpr std::size_t kFileMoneyMaxSize = 32;
char* writeFileMoney(char* out, double value);
// Reads every text the writer gives (the largest double's 16 digits lie a little past it and
// read as it), with an optional leading "+" or "-"; nullopt for anything else, infinities
// and NaN included.
std::optional<double> parseFileMoney(std::string_view text);

}  // namespace consulta::catalogue::numbertext
