// Feeds arbitrary bytes, cut at arbitrary places, to the request reader under the console's
// rules: a body in memory under its cap, and on a kept connection each request's leftover
// starting the next one's reader, as the console's port does. Checks what the port relies on:
// a refusal has one of its statuses and a reason, a body never passes its cap, and what is
// left over is never more than what was fed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "http/RequestReader.h"

namespace {

using consulta::http::RequestLimits;
using consulta::http::RequestReader;

constexpr RequestLimits kLimits{
    .maxTarget = 256, .maxHead = 1024, .maxHeaders = 16, .readsBody = true, .maxBody = 512};

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void checkRefusal(const RequestReader& reader) {
    const int status = reader.status();
    check(status == 400 || status == 413 || status == 414 || status == 431 || status == 501);
    check(!reader.reason().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t step = 1 + data[0] % 64;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    auto reader = std::make_unique<RequestReader>(kLimits);
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, step);
        bytes.remove_prefix(piece.size());
        switch (reader->feed(piece)) {
            case RequestReader::State::Reading:
                continue;
            case RequestReader::State::Refused:
                checkRefusal(*reader);
                return 0;
            case RequestReader::State::Complete: {
                check(reader->body().size() <= kLimits.maxBody);
                check(reader->body().size() == reader->declaredLength());
                check(reader->target().size() <= kLimits.maxTarget && reader->path().starts_with('/'));
                check(reader->leftover().size() <= piece.size());
                const std::string rest(reader->leftover());
                if (!reader->keepsAlive()) {
                    return 0;
                }
                reader = std::make_unique<RequestReader>(kLimits);
                if (!rest.empty() && reader->feed(rest) == RequestReader::State::Refused) {
                    checkRefusal(*reader);
                    return 0;
                }
                if (reader->state() == RequestReader::State::Complete) {
                    return 0;  // a whole request inside one piece's leftover: enough for one input
                }
                continue;
            }
        }
    }
    return 0;
}
