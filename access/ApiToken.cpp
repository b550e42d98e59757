#include "access/ApiToken.h"

#include <nettle/memops.h>
#include <nettle/sha2.h>

#include "access/SecureRandom.h"

namespace consulta::access::apitoken {

namespace {

constexpr std::size_t kTokenBytes = 32;

std::string hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string make() {
    const std::string bytes = secureRandomBytes(kTokenBytes);
    return "cpt_" + hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string digestOf(std::string_view token) {
    sha256_ctx context{};
    sha256_init(&context);
    sha256_update(&context, token.size(), reinterpret_cast<const std::uint8_t*>(token.data()));
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return hex(digest, sizeof digest);
}

bool sameInConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    return memeql_sec(a.data(), b.data(), a.size()) != 0;
}

}  // namespace consulta::access::apitoken
