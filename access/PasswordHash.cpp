#include "access/PasswordHash.h"

#include <argon2.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "access/SecureRandom.h"

namespace consulta::access::passwordhash {

namespace {

constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kMemoryKiB = 19 * 1024;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

}  // namespace

std::string hash(std::string_view password) {
    const std::string salt = secureRandomBytes(kSaltBytes);
    std::vector<char> encoded(
        argon2_encodedlen(kPasses, kMemoryKiB, kLanes, kSaltBytes, kHashBytes, Argon2_id));
    const int result =
        argon2id_hash_encoded(kPasses, kMemoryKiB, kLanes, password.data(), password.size(), salt.data(),
                              salt.size(), kHashBytes, encoded.data(), encoded.size());
    if (result != ARGON2_OK) {
        throw std::runtime_error(std::string("argon2id: ") + argon2_error_message(result));
    }
    return std::string(encoded.data());
}

bool verify(const std::string& encoded, std::string_view password) {
    if (!encoded.starts_with("$argon2id$")) {
        return false;
    }
    return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

void verifyAgainstNobody(std::string_view password) {
    // Made once, at the current cost, from a password nobody is told.
    static const std::string kNobody = hash(secureRandomBytes(kSaltBytes));
    (void)verify(kNobody, password);
}

}  // namespace consulta::access::passwordhash
