// Passwords kept as argon2id hashes in the PHC string form ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"),
// which carries its own parameters, so a later change of cost still verifies the older hashes.
#pragma once

#include <string>
#include <string_view>

namespace consulta::access::passwordhash {

// A fresh salt and the hash of `password` under the current cost (about 19 MiB and two passes,
// the cost the common guidance names for argon2id; tens of milliseconds here).
std::string hash(std::string_view password);

// Whether `password` is the one `encoded` was made from. An `encoded` that is not an argon2id
// hash is never a match. The comparison takes the same time wherever the bytes differ.
bool verify(const std::string& encoded, std::string_view password);

// Verifies against a hash no password matches, so that a sign-in for a name nobody has costs
// what one for a real user costs, and the time does not tell which names exist.
void verifyAgainstNobody(std::string_view password);

}  // namespace consulta::access::passwordhash
