// termlink_driver: plays the program's side of the terminal link for tests and load runs,
// through the library's C exports only. It polls for one barcode per tick (100 ms unless
// --tick-ms says otherwise), answers from a tiny product table, refreshes the terminal table
// every 3 s, and can send one display message to every connected terminal.
//   termlink_driver [--tick-ms T] [--for S] [--message-after-ms M LINE1 LINE2 TIME]
// Prints "READY" once listening (port and address from TERMLINK_PORT / TERMLINK_BIND), and
// "SENT n" after a message went to n terminals. Ends after --for seconds or on SIGINT/SIGTERM.
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "link/termlink.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

template <typename T>
bool number(const char* text, T& out) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, out);
    return result.ec == std::errc() && result.ptr == end;
}

std::u16string widen(const char* text) {
    // The driver's own texts are ASCII; that is all it needs.
    std::u16string out;
    for (; *text != 0; ++text) {
        out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    }
    return out;
}

struct Product {
    std::u16string description;
    std::u16string price;
};

const std::map<std::u16string, Product> kProducts = {
    {u"789", {u"CAFE", u"12,9"}},
    {u"7891000315507", {u"ACUCAR 1KG", u"4,99"}},
    {u"123", {u"PAO DE QUEIJO", u"0,5"}},
    {u"\u00e7", {u"PROMO\u00c7\u00c3O", u"1"}},
};

void answerOne(long& answered) {
    stAddress from{};
    const char16_t* barcode = nullptr;
    if (bReceiveBarcode(&from, &barcode) == 0) {
        return;
    }
    const auto product = kProducts.find(barcode == nullptr ? u"" : barcode);
    if (product == kProducts.end()) {
        bSendProdNotFound(from.Socket);
    } else {
        const char16_t* description = product->second.description.c_str();
        const char16_t* price = product->second.price.c_str();
        bSendProdPrice(from.Socket, &description, &price);
    }
    ++answered;
}

int broadcast(const std::u16string& line1, const std::u16string& line2, std::int32_t time) {
    TTABSOCK table;
    GetTabConectados(&table, 1);
    int sent = 0;
    for (int i = 0; i < table.NumSockConec && i < TERMLINK_MAX_TERMINALS; ++i) {
        if (table.TabIP[i] != 0) {
            bSendDisplayMsg(static_cast<std::uint16_t>(table.TabSock[i]), line1.c_str(), line2.c_str(), time);
            ++sent;
        }
    }
    return sent;
}

}  // namespace

int main(int argc, char** argv) {
    int tickMs = 100;
    double runFor = 0;
    long messageAfterMs = -1;
    std::u16string line1, line2;
    std::int32_t time = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool ok = false;
        if (arg == "--tick-ms" && i + 1 < argc) {
            ok = number(argv[++i], tickMs) && tickMs > 0;
        } else if (arg == "--for" && i + 1 < argc) {
            ok = number(argv[++i], runFor) && runFor >= 0;
        } else if (arg == "--message-after-ms" && i + 4 < argc) {
            ok = number(argv[i + 1], messageAfterMs) && number(argv[i + 4], time);
            line1 = widen(argv[i + 2]);
            line2 = widen(argv[i + 3]);
            i += 4;
        }
        if (!ok) {
            std::fprintf(stderr, "termlink_driver: bad argument %s\n", arg.c_str());
            return 1;
        }
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // Room for 1024 terminals and then some.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096 && limit.rlim_max >= 4096) {
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    vInitialize();
    if (tc_startserver() == 0) {
        std::printf("FAILED\n");
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto tick = std::chrono::milliseconds(tickMs);
    long answered = 0;
    long ticks = 0;
    // Ticks keep to a fixed schedule, as a periodic timer does, so work never shifts them.
    for (auto next = start + tick; !stopRequested; next += tick) {
        // Short naps, so a stop request never waits for a long tick.
        while (!stopRequested && Clock::now() < next) {
            std::this_thread::sleep_until(std::min(next, Clock::now() + std::chrono::milliseconds(20)));
        }
        if (stopRequested) {
            break;
        }
        if (runFor > 0 && Clock::now() - start >= std::chrono::duration<double>(runFor)) {
            break;
        }
        if (Clock::now() - next > tick) {
            next = Clock::now();  // a late tick comes once, not once per missed interval
        }
        answerOne(answered);
        if (++ticks % 30 == 0) {
            TTABSOCK table;
            GetTabConectados(&table, 1);
        }
        if (messageAfterMs >= 0 && Clock::now() - start >= std::chrono::milliseconds(messageAfterMs)) {
            std::printf("SENT %d\n", broadcast(line1, line2, time));
            std::fflush(stdout);
            messageAfterMs = -1;
        }
    }
    bTerminate();
    std::fprintf(stderr, "termlink_driver: answered %ld in %ld ticks\n", answered, ticks);
    return 0;
}
