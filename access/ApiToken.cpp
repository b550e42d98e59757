#include "access/ApiToken.h"

#include <nettle/memops.h>
#include <nettle/sha2.h>

#include "access/SecureRandom.h"

namespace consulta::access::apitoken {

namespace {

constexpr std::size_t kTokenBytes = 32;

}  // namespace

std::string make() {
    return "cpt_" + secureRandomHex(kTokenBytes);
}

std::string digestOf(std::string_view token) {
    sha256_ctx context{};
    sha256_init(&context);
    sha256_update(&context, token.size(), reinterpret_cast<const std::uint8_t*>(token.data()));
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return hexOf(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool sameInConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    return memeql_sec(a.data(), b.data(), a.size()) != 0;
}

}  // namespace consulta::access::apitoken
