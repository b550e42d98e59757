// The one request reader of both web ports, under each port's limits: every case is read whole,
// and again cut into one-byte reads, since a peer decides where its reads end and no rule may
// depend on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Errors.h"
#include "http/BodySpool.h"
#include "http/RequestReader.h"

using namespace consulta::http;

namespace {

using State = RequestReader::State;

// The web terminals' port takes a head alone; the console's a body of 1 MiB at most.
constexpr RequestLimits kTerminals{
    .maxTarget = 2048, .maxHead = 8192, .maxHeaders = 64, .readsBody = false, .maxBody = 0};
constexpr RequestLimits kConsole{
    .maxTarget = 2048, .maxHead = 16 * 1024, .maxHeaders = 64, .readsBody = true, .maxBody = 1024 * 1024};

const std::string kKey = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

std::string fillers(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "X-" + std::to_string(i) + ": a\r\n";
    }
    return out;
}

// A GET whose head is exactly `size` bytes long.
std::string headOfSize(std::size_t size) {
    const std::string start = "GET / HTTP/1.1\r\nHost: h\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), 'p') + end;
}

struct Read {
    State state;
    std::unique_ptr<RequestReader> reader;
};

Read readAll(const std::string& wire, const RequestLimits& limits, bool bytewise,
             RequestReader::SpoolChoice spool = {}) {
    auto reader = std::make_unique<RequestReader>(limits, std::move(spool));
    State state = State::Reading;
    if (!bytewise) {
        state = reader->feed(wire);
    } else {
        for (std::size_t at = 0; at < wire.size() && state == State::Reading; ++at) {
            state = reader->feed(std::string_view(wire).substr(at, 1));
        }
    }
    return {state, std::move(reader)};
}

TEST(RequestReaderTest, EachPortReadsAndRefusesByItsRules) {
    const struct {
        const char* what;
        RequestLimits limits;
        std::string wire;
        int status;  // 0: complete
        std::string reason;
    } cases[] = {
        {"a page load", kTerminals, "GET /?tempo=8 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 0, ""},
        {"two Host headers", kTerminals, "GET / HTTP/1.1\r\nHost: a\r\nHost: evil.example\r\n\r\n", 400,
         "The request has two Host headers."},
        {"two Origin headers", kConsole, "GET / HTTP/1.1\r\nHost: a\r\nOrigin: x\r\norigin: y\r\n\r\n", 400,
         "The request has two origin headers."},
        {"two WebSocket keys", kTerminals, "GET /terminal HTTP/1.1\r\nHost: a\r\n" + kKey + kKey + "\r\n",
         400, "The request has two Sec-WebSocket-Key headers."},
        {"two WebSocket versions", kTerminals,
         "GET /terminal HTTP/1.1\r\nHost: a\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Version: 8\r\n\r\n",
         400, "The request has two Sec-WebSocket-Version headers."},
        {"two cookies", kConsole, "GET / HTTP/1.1\r\nHost: a\r\nCookie: a=1\r\nCookie: a=2\r\n\r\n", 400,
         "The request has two Cookie headers."},
        {"two Authorization headers", kConsole,
         "GET / HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer x\r\nAuthorization: Bearer y\r\n\r\n", 400,
         "The request has two Authorization headers."},
        {"two CSRF tokens", kConsole,
         "POST / HTTP/1.1\r\nHost: a\r\nX-CSRF-Token: 1\r\nX-CSRF-Token: 2\r\n\r\n", 400,
         "The request has two X-CSRF-Token headers."},
        {"two Content-Types", kConsole,
         "POST / HTTP/1.1\r\nHost: a\r\nContent-Type: a/b\r\nContent-Type: c/d\r\n\r\n", 400,
         "The request has two Content-Type headers."},
        {"two lengths", kConsole,
         "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400, ""},
        {"a space before the colon", kTerminals, "GET / HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n", 400,
         "A header's name holds a space or a character no name may hold."},
        {"a target past its limit", kTerminals,
         "GET /" + std::string(3000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", 414,
         "The request's address is longer than 2048 bytes."},
        {"a head past the terminals' limit", kTerminals,
         "GET / HTTP/1.1\r\nHost: a\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n", 431,
         "The request's head is longer than 8192 bytes."},
        {"the same head within the console's", kConsole,
         "GET / HTTP/1.1\r\nHost: a\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n", 0, ""},
        {"a head past the console's limit", kConsole,
         "GET / HTTP/1.1\r\nHost: a\r\nX-Filler: " + std::string(17000, 'a') + "\r\n\r\n", 431,
         "The request's head is longer than 16384 bytes."},
        {"a head of exactly the limit", kTerminals, headOfSize(8192), 0, ""},
        {"a head one byte past it", kTerminals, headOfSize(8193), 431,
         "The request's head is longer than 8192 bytes."},
        {"64 headers", kTerminals, "GET / HTTP/1.1\r\nHost: a\r\n" + fillers(63) + "\r\n", 0, ""},
        {"65 headers", kTerminals, "GET / HTTP/1.1\r\nHost: a\r\n" + fillers(64) + "\r\n", 431,
         "The request has more than 64 headers."},
        {"65 headers to the console", kConsole, "GET / HTTP/1.1\r\nHost: a\r\n" + fillers(64) + "\r\n", 431,
         "The request has more than 64 headers."},
        {"not HTTP", kTerminals, "HELLO\r\n\r\n", 400, ""},
        {"a full address for a target", kConsole, "GET http://evil.example/ HTTP/1.1\r\nHost: a\r\n\r\n", 400,
         "The request's address is not a path."},
        {"a body declared past the cap", kConsole,
         "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1048577\r\n\r\n", 413,
         "The request's body is longer than 1048576 bytes."},
        {"a chunked body", kConsole,
         "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 501, ""},
    };
    for (const auto& each : cases) {
        for (const bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(each.what) + (bytewise ? ", a byte at a time" : ", whole"));
            const Read read = readAll(each.wire, each.limits, bytewise);
            if (each.status == 0) {
                EXPECT_EQ(read.state, State::Complete) << read.reader->reason();
                continue;
            }
            EXPECT_EQ(read.state, State::Refused);
            EXPECT_EQ(read.reader->status(), each.status);
            if (!each.reason.empty()) {
                EXPECT_EQ(read.reader->reason(), each.reason);
            } else {
                EXPECT_FALSE(read.reader->reason().empty());
            }
            // Refused stays refused, whatever comes next.
            EXPECT_EQ(read.reader->feed("GET / HTTP/1.1\r\nHost: a\r\n\r\n"), State::Refused);
        }
    }
}

TEST(RequestReaderTest, ARequestIsReadWholeAndWhatFollowsIsLeftOver) {
    const struct {
        const char* what;
        RequestLimits limits;
        std::string wire;
        std::string method, path, query, body, leftover;
        bool keepsAlive;
    } cases[] = {
        {"a page load with a query", kTerminals, "GET /?tempo=3&voz=1 HTTP/1.1\r\nHost: a\r\n\r\n", "GET",
         "/", "tempo=3&voz=1", "", "", true},
        {"a switch with its first frame", kTerminals,
         "GET /terminal HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + kKey +
             "\r\n\x81\x85 frame",
         "GET", "/terminal", "", "", "\x81\x85 frame", false},
        {"the terminals take no body: it is left over", kTerminals,
         "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc", "POST", "/", "", "", "abc", true},
        {"a body by its length", kConsole,
         "PUT /api/produtos/1 HTTP/1.1\r\nHost: a\r\nContent-Length: 11\r\n\r\n{\"preco\":1}", "PUT",
         "/api/produtos/1", "", "{\"preco\":1}", "", true},
        {"a second request on the connection", kConsole,
         "POST /a HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\nhiGET /b HTTP/1.1\r\nHost: a\r\n\r\n",
         "POST", "/a", "", "hi", "GET /b HTTP/1.1\r\nHost: a\r\n\r\n", true},
        {"Connection: close", kConsole, "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "GET", "/",
         "", "", "", false},
        {"HTTP/1.0", kConsole, "GET / HTTP/1.0\r\nHost: a\r\n\r\n", "GET", "/", "", "", "", false},
        {"HTTP/1.0 kept alive", kConsole, "GET / HTTP/1.0\r\nHost: a\r\nConnection: keep-alive\r\n\r\n",
         "GET", "/", "", "", "", true},
    };
    for (const auto& each : cases) {
        for (const bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(each.what) + (bytewise ? ", a byte at a time" : ", whole"));
            auto reader = std::make_unique<RequestReader>(each.limits);
            std::size_t fed = 0;
            State state = State::Reading;
            if (bytewise) {
                while (fed < each.wire.size() && state == State::Reading) {
                    state = reader->feed(std::string_view(each.wire).substr(fed++, 1));
                }
            } else {
                state = reader->feed(each.wire);
                fed = each.wire.size();
            }
            ASSERT_EQ(state, State::Complete) << reader->reason();
            EXPECT_EQ(reader->method(), each.method);
            EXPECT_EQ(reader->path(), each.path);
            EXPECT_EQ(reader->query(), each.query);
            EXPECT_EQ(reader->body(), each.body);
            EXPECT_EQ(reader->keepsAlive(), each.keepsAlive);
            EXPECT_EQ(std::string(reader->leftover()) + each.wire.substr(fed), each.leftover);
        }
    }
}

TEST(RequestReaderTest, EveryHeaderIsKeptAndListsAreJoined) {
    RequestReader reader(kTerminals);
    ASSERT_EQ(reader.feed("GET / HTTP/1.1\r\nHOST:  Loja:9102 \r\nAccept-Encoding: br\r\nX-Own: 1\r\n"
                          "accept-encoding: gzip;q=0.5\r\n\r\n"),
              State::Complete);
    EXPECT_EQ(reader.header("host"), "Loja:9102");
    EXPECT_EQ(reader.header("x-own"), "1");
    EXPECT_TRUE(reader.hasHeader("x-own"));
    EXPECT_FALSE(reader.hasHeader("origin"));
    EXPECT_EQ(reader.header("origin"), "");
    EXPECT_EQ(reader.headerList("accept-encoding"), "br, gzip;q=0.5");
    EXPECT_TRUE(reader.isGet());
    EXPECT_TRUE(reader.isHttp11());
}

// A spool folder of the test's own, gone with it.
class SpoolFolder {
public:
    SpoolFolder()
        : path_(std::filesystem::temp_directory_path() / ("http-spool-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~SpoolFolder() { std::filesystem::remove_all(path_); }
    std::string path() const { return path_.string(); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
    }

private:
    std::filesystem::path path_;
};

std::string contentOf(const BodySpool& spool) {
    std::string out(spool.size(), '\0');
    EXPECT_EQ(::pread(spool.fd(), out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    return out;
}

// A route that takes a list streams its body to a file under the file's cap, past the memory
// cap; every other request keeps the memory cap.
TEST(RequestReaderTest, AStreamedBodyGoesToItsFileUnderItsOwnCap) {
    SpoolFolder folder;
    static constexpr std::size_t kFileCap = 3 * 1024 * 1024;
    const RequestReader::SpoolChoice toFile =
        [&folder](const RequestReader& head) -> std::unique_ptr<BodySpool> {
        if (head.method() != "POST" || head.path() != "/api/listas") {
            return nullptr;
        }
        return std::make_unique<BodySpool>(folder.path(), kFileCap);
    };
    const std::string list(2 * 1024 * 1024 + 7, 'x');
    const auto post = [](const std::string& path, std::size_t length, const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(length) +
               "\r\n\r\n" + body;
    };
    for (const bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "a byte at a time" : "whole");
        const std::string wire = post("/api/listas", list.size(), list) + "GET / HTTP/1.1\r\n";
        const Read read = bytewise ? readAll(wire.substr(0, wire.size() - 16), kConsole, true, toFile)
                                   : readAll(wire, kConsole, false, toFile);
        ASSERT_EQ(read.state, State::Complete) << read.reader->reason();
        EXPECT_TRUE(read.reader->body().empty());
        ASSERT_NE(read.reader->spool(), nullptr);
        EXPECT_EQ(read.reader->spool()->size(), list.size());
        EXPECT_EQ(contentOf(*read.reader->spool()), list);
        if (!bytewise) {
            EXPECT_EQ(read.reader->leftover(), "GET / HTTP/1.1\r\n");
        }
        // The file has no name: nothing is left in the folder, whatever becomes of the program.
        EXPECT_EQ(folder.entries(), 0u);
    }
    const struct {
        const char* what;
        std::string wire;
        int status;
    } refused[] = {
        {"a list declared past the file's cap", post("/api/listas", kFileCap + 1, ""), 413},
        {"the same size elsewhere, past memory's cap", post("/api/produtos", list.size(), ""), 413},
    };
    for (const auto& each : refused) {
        SCOPED_TRACE(each.what);
        const Read read = readAll(each.wire, kConsole, false, toFile);
        EXPECT_EQ(read.state, State::Refused);
        EXPECT_EQ(read.reader->status(), each.status);
    }
    const Read other = readAll(post("/api/produtos", 5, "hello"), kConsole, false, toFile);
    ASSERT_EQ(other.state, State::Complete);
    EXPECT_EQ(other.reader->spool(), nullptr);
    EXPECT_EQ(other.reader->body(), "hello");
}

TEST(RequestReaderTest, ASpoolThatCannotBeMadeRefusesTheRequestWithWhy) {
    const RequestReader::SpoolChoice missing = [](const RequestReader&) {
        return std::make_unique<BodySpool>("/nonexistent/spool", 1024);
    };
    const Read read = readAll("POST /api/listas HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc",
                              kConsole, false, missing);
    EXPECT_EQ(read.state, State::Refused);
    EXPECT_EQ(read.reader->status(), 500);
    EXPECT_NE(read.reader->reason().find("/nonexistent/spool"), std::string::npos) << read.reader->reason();
}

// Kept under a name, the body appears whole at once; a name taken is never replaced.
TEST(BodySpoolTest, AKeptBodyAppearsWholeUnderItsNameAndNeverReplacesOne) {
    SpoolFolder folder;
    BodySpool spool(folder.path(), 1024);
    ASSERT_TRUE(spool.append("codigo;descricao\n"));
    ASSERT_TRUE(spool.append("1;leite\n"));
    const std::string kept = folder.path() + "/lista.csv";
    spool.keepAs(kept);
    std::string read(64, '\0');
    {
        FILE* file = std::fopen(kept.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        read.resize(std::fread(read.data(), 1, read.size(), file));
        std::fclose(file);
    }
    EXPECT_EQ(read, "codigo;descricao\n1;leite\n");
    EXPECT_THROW(spool.keepAs(kept), consulta::common::SystemError);
    EXPECT_THROW(spool.keepAs(folder.path() + "/nowhere/lista.csv"), consulta::common::SystemError);
    EXPECT_EQ(folder.entries(), 1u);
}

}  // namespace
