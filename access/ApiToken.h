// API tokens: 32 random bytes shown once as text to the admin who makes one, kept only as their
// SHA-256 digest. A token has that much entropy, so a fast digest is as safe as a slow hash, and
// a request's token is checked at the cost of one digest.
#pragma once

#include <string>
#include <string_view>

namespace consulta::access::apitoken {

// "cpt_" and 64 hex digits; the prefix lets secret scanners and people tell what it is.
std::string make();

// The digest kept for `token`: 64 lowercase hex digits.
std::string digestOf(std::string_view token);

// Compares two texts in a time that depends on their lengths only.
bool sameInConstantTime(std::string_view a, std::string_view b);

}  // namespace consulta::access::apitoken
