// The exports over one terminal server. Each call pumps the network first, so the
// caller's regular calls are what keeps terminals served. No exception crosses into the
// caller: a failure (in practice only running out of memory) becomes the call's failure value.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ProjectVersion.h"
#include "link/src/ServerConfig.h"
#include "link/src/SteadyClock.h"
#include "link/src/TerminalServer.h"
#include "link/termlink.h"

namespace {

termlink::TerminalServer& server() {
    static termlink::SteadyClock clock;
    static termlink::TerminalServer instance(clock);
    return instance;
}

// What the caller reads after the call; valid until the next call of the same export.
std::u16string deliveredBarcode;
char16_t addressText[16];

// The caller shows a failed start as its own box and log line; the reason goes to standard
// error, one line, where the journal keeps it when the program runs from a desktop session.
void say(const std::string& text) {
    std::fprintf(stderr, "termlink: %s\n", text.c_str());
}

void dottedQuad(std::uint32_t address, char16_t* out) {
    std::size_t at = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned byte = (address >> shift) & 0xFF;
        if (byte >= 100) {
            out[at++] = static_cast<char16_t>(u'0' + byte / 100);
        }
        if (byte >= 10) {
            out[at++] = static_cast<char16_t>(u'0' + byte / 10 % 10);
        }
        out[at++] = static_cast<char16_t>(u'0' + byte % 10);
        if (shift > 0) {
            out[at++] = u'.';
        }
    }
    out[at] = 0;
}

}  // namespace

extern "C" {

TERMLINK_API void vInitialize(void) {
    try {
        server();
    } catch (...) {
    }
}

TERMLINK_API uint32_t dll_version(void) {
    // Every call answers the whole version, so byte k of the k-th call is byte k of it.
    namespace version = consulta::common::version;
    static_assert(
        version::kMajor < 256 && version::kMinor < 256 && version::kPatch < 256 && version::kTweak < 256,
        "each part of the version is one byte of dll_version");
    return (uint32_t{version::kMajor} << 24) | (uint32_t{version::kMinor} << 16) |
           (uint32_t{version::kPatch} << 8) | uint32_t{version::kTweak};
}

TERMLINK_API int32_t tc_startserver(void) {
    try {
        std::string error;
        const auto config = termlink::ServerConfig::fromEnvironment(error);
        if (!config) {
            say(error);
            return 0;
        }
        if (!server().start(*config)) {
            say(server().startFailure());
            return 0;
        }
        if (!server().webFailure().empty()) {
            // The terminals' port serves all the same; this line is the whole of what differs.
            say("web terminals off: " + server().webFailure());
        }
        // A port the system picked is known to nobody else: said so that whoever started the
        // program (a test, mostly) can reach it.
        if (config->port == 0) {
            std::fprintf(stderr, "termlink: terminals' port %u (picked by the system)\n",
                         unsigned{server().port()});
        }
        if (config->webPort == 0 && server().webPort() != 0) {
            std::fprintf(stderr, "termlink: web port %u (picked by the system)\n",
                         unsigned{server().webPort()});
        }
        if (server().capacity() < config->maxTerminals) {
            // printf rather than std::to_string, whose digit table would leave the library with
            // an exported symbol of its own.
            std::fprintf(stderr,
                         "termlink: room for %zu of %zu terminals within the open-file limit (ulimit -n)\n",
                         server().capacity(), config->maxTerminals);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

TERMLINK_API uint8_t bTerminate(void) {
    try {
        server().stop();
        return 1;
    } catch (...) {
        return 0;
    }
}

TERMLINK_API uint8_t bReceiveBarcode(stAddress* from, const char16_t** barcode) {
    if (from == nullptr || barcode == nullptr) {
        return 0;
    }
    try {
        server().pump();
        auto next = server().takeBarcode();
        if (!next) {
            return 0;
        }
        deliveredBarcode = std::move(next->text);
        std::memset(from->Ip, 0, sizeof from->Ip);
        dottedQuad(next->ip, from->Ip);
        from->Socket = next->socket;
        *barcode = deliveredBarcode.c_str();
        return 1;
    } catch (...) {
        return 0;
    }
}

TERMLINK_API uint8_t bSendProdPrice(uint32_t socket, const char16_t** description, const char16_t** price) {
    try {
        server().pump();
        return server().sendProduct(static_cast<uint16_t>(socket), description ? *description : nullptr,
                                    price ? *price : nullptr)
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

TERMLINK_API uint8_t bSendProdNotFound(uint32_t socket) {
    try {
        server().pump();
        return server().sendNotFound(static_cast<uint16_t>(socket)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

TERMLINK_API uint8_t bSendDisplayMsg(uint32_t socket, const char16_t* line1, const char16_t* line2,
                                     int32_t time) {
    try {
        server().pump();
        return server().sendMessage(static_cast<uint16_t>(socket), line1, line2, time) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

TERMLINK_API int32_t GetTabConectados(TTABSOCK* table, int32_t) {
    if (table == nullptr) {
        return 0;
    }
    try {
        server().pump();
    } catch (...) {
        // The table below still describes the terminals as last known.
    }
    return server().fillTable(*table);
}

TERMLINK_API uint8_t bGetTermInfo(uint32_t socket, stTermInfo* info) {
    if (info == nullptr) {
        return 0;
    }
    try {
        const auto facts = server().factsOf(static_cast<uint16_t>(socket));
        if (!facts) {
            return 0;
        }
        info->Web = facts->web ? 1 : 0;
        info->ConnectedFor = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(facts->connectedFor).count());
        return 1;
    } catch (...) {
        return 0;
    }
}

TERMLINK_API const char16_t* Inet_NtoA(uint32_t address) {
    dottedQuad(address, addressText);
    return addressText;
}

}  // extern "C"
