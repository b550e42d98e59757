// The server as a shop runs it: a process of its own with no display, terminals over loopback,
// its log on standard output, the save at each termination signal, its refusals with their
// exit statuses, the lock shared with the window program, and what it tells systemd.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/ProductFile.h"
#include "catalogue/XmlPacketWriter.h"
#include "common/UniqueFd.h"
#include "tests/catalogue/ScratchFolderTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/InitialProductFile.h"
#include "tests/support/TextShape.h"

using namespace consulta::catalogue;
using namespace std::chrono_literals;
using consulta::common::UniqueFd;
using consulta::testing::ChildProcess;
using consulta::testing::exitedWith;
using consulta::testing::readAll;
using consulta::testing::recordsInProductFile;
using consulta::testing::writeInitialProductFile;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartTime = 30s;
constexpr auto kEndTime = 30s;
constexpr const char* kBuiltinBarcode = "2582136014048";  // CAFÉ BOM GOST 500G at 32.69

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::string statusText(std::optional<int> status) {
    return status ? std::to_string(*status) : std::string("still running");
}

// A TCP connection to the port on loopback is taken.
bool listening(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

class ServerRunTest : public consulta::testing::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        path_ = dir_ + "/DBProdutos.xml";
    }

    // No display of any kind, the terminal link on the test's loopback port.
    // `more` comes last, so it may set what the rest removes.
    std::vector<std::string> environment(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> settings = {"DISPLAY",
                                             "WAYLAND_DISPLAY",
                                             "QT_QPA_PLATFORM",
                                             "NOTIFY_SOCKET",
                                             "WATCHDOG_USEC",
                                             "WATCHDOG_PID",
                                             "TERMLINK_PORT=" + std::to_string(port_),
                                             "TERMLINK_BIND=127.0.0.1"};
        settings.insert(settings.end(), more.begin(), more.end());
        return settings;
    }
    std::unique_ptr<ChildProcess> run(const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& more = {}) {
        lastErrors_ = dir_ + "/stderr-" + std::to_string(runs_++) + ".txt";
        return std::make_unique<ChildProcess>(arguments, environment(more), lastErrors_);
    }
    std::unique_ptr<ChildProcess> startServer(const std::vector<std::string>& more = {}) {
        return serving(run({SERVER, "--data", dir_}, more));
    }
    // The port the last server started listens on: the one the system picked, which the link
    // names on the server's standard error (0 when it did not within the start's time).
    std::uint16_t serverPort() {
        if (port_ != 0) {
            return port_;
        }
        const auto until = Clock::now() + kStartTime;
        while (pickedPort_ == 0 && Clock::now() < until) {
            unsigned port = 0;
            const std::string said = readAll(serverErrors_);
            const std::size_t at = said.find(kPickedPort);
            if (at != std::string::npos &&
                std::sscanf(said.c_str() + at + kPickedPort.size(), "%u", &port) == 1) {
                pickedPort_ = static_cast<std::uint16_t>(port);
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return pickedPort_;
    }
    std::unique_ptr<ChildProcess> startDriver(const std::string& barcode, const std::string& folder = {}) {
        return serving(run({SERVER_DRIVER, folder.empty() ? dir_ : folder, "--post", barcode}));
    }
    // The run just started is the one whose port serverPort() tells.
    std::unique_ptr<ChildProcess> serving(std::unique_ptr<ChildProcess> server) {
        serverErrors_ = lastErrors_;
        pickedPort_ = 0;
        return server;
    }
    // Its standard error, without the link's line naming the port the system picked.
    std::string lastErrors() const {
        std::string text = readAll(lastErrors_);
        if (const std::size_t at = text.find(kPickedPort); at != std::string::npos) {
            text.erase(at, text.find('\n', at) + 1 - at);
        }
        return text;
    }

    // termsim's one answer to `barcode`.
    std::optional<std::string> ask(const std::string& barcode) {
        auto terminal =
            run({TERMSIM, "query", "--host", "127.0.0.1", "--port", std::to_string(serverPort()), barcode});
        return terminal->lineStartingWith("", kStartTime);
    }

    void writeInitialFile() const { writeInitialProductFile(path_); }
    static std::set<std::pair<std::string, int>> recordsIn(const std::string& path) {
        return recordsInProductFile(path);
    }

    static constexpr std::string_view kPickedPort = "termlink: terminals' port ";

    std::string path_;
    std::uint16_t port_ = 0;  // 0: the system picks one
    std::uint16_t pickedPort_ = 0;
    std::string serverErrors_;
    std::string lastErrors_;
    int runs_ = 0;
};

// With no display variable at all, from the built-in table and from a product file: the
// terminals get their answers, and standard output has the log's lines, one per line.
TEST_F(ServerRunTest, AnswersTerminalsWithNoDisplayAndLogsToStandardOutput) {
    struct Case {
        const char* name;
        bool withFile;
        std::string barcode;
        std::string answer;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"built-in table", false, kBuiltinBarcode, "FOUND\tCAFÉ BOM GOST 500G\t32.69",
         std::string(kBuiltinBarcode) + "|CAFÉ BOM GOST 500G|32.69"},
        {"product file", true, "7891000100103", "FOUND\tINICIAL\t2.5", "7891000100103|INICIAL|2.5"},
        {"product file, a built-in barcode", true, kBuiltinBarcode, "NOTFOUND",
         std::string(kBuiltinBarcode) + "|PRODUTO NAO ENCONTRADO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path_);
        if (c.withFile) {
            writeInitialFile();
        }
        auto server = startServer();
        EXPECT_EQ(server->lineStartingWith("", kStartTime), "Versão da DLL: 01.00.00.00");
        ASSERT_EQ(server->lineStartingWith("", kStartTime), "Servidor inicializado com sucesso.")
            << lastErrors();
        EXPECT_EQ(ask(c.barcode), c.answer);
        const std::optional<std::string> line = server->lineStartingWith("", kStartTime);
        ASSERT_TRUE(line);
        const std::string prefix = "127.0.0.1:";
        const std::size_t arrow = line->find(" -> ");
        ASSERT_NE(arrow, std::string::npos) << *line;
        EXPECT_TRUE(line->starts_with(prefix) &&
                    consulta::testing::hasShape(line->substr(prefix.size(), arrow - prefix.size()),
                                                std::string(arrow - prefix.size(), '#')))
            << *line;
        EXPECT_EQ(line->substr(arrow + 4), c.logged);
        ::kill(server->pid(), SIGTERM);
        EXPECT_TRUE(exitedWith(server->waitStatus(kEndTime), 0));
    }
}

// SIGTERM (systemctl stop, a shut-down), SIGHUP and SIGINT (Ctrl+C) each end the run with the
// save, as closing the window does, and a normal end's status.
TEST_F(ServerRunTest, EachEndingSignalSavesTheChangeMadeThroughTheServer) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        writeInitialFile();
        auto server = startDriver("111");
        ASSERT_TRUE(server->lineStartingWith("posted", kStartTime)) << lastErrors();
        ::kill(server->pid(), signal);
        const std::optional<int> status = server->waitStatus(kEndTime);
        EXPECT_TRUE(exitedWith(status, 0)) << statusText(status) << lastErrors();
        const auto records = recordsIn(path_);
        EXPECT_TRUE(records.contains({"111", 4}));
        EXPECT_TRUE(records.contains({"7891000100103", 4}));
    }
}

// SIGHUP writes the run's changes into the product file and empties the journal; the server
// goes on answering until it is told to end.
TEST_F(ServerRunTest, SighupCompactsTheJournalAndTheServerGoesOn) {
    writeInitialFile();
    auto server = startDriver("111");
    ASSERT_TRUE(server->lineStartingWith("posted", kStartTime)) << lastErrors();
    const std::string journal = dir_ + "/DBProdutos.diario";
    const auto journalSize = fs::file_size(journal);
    ::kill(server->pid(), SIGHUP);
    const std::optional<std::string> compacted =
        server->lineStartingWith("Diário de alterações compactado", kStartTime);
    ASSERT_TRUE(compacted) << lastErrors();
    EXPECT_EQ(*compacted, "Diário de alterações compactado: 1 alterações gravadas em " + path_ + ".");
    EXPECT_TRUE(recordsIn(path_).contains({"111", 4}));
    EXPECT_LT(fs::file_size(journal), journalSize);
    EXPECT_EQ(ask("111"), "FOUND\tPOSTADO\t1");
    ::kill(server->pid(), SIGTERM);
    const std::optional<int> status = server->waitStatus(kEndTime);
    EXPECT_TRUE(exitedWith(status, 0)) << statusText(status) << lastErrors();
    EXPECT_TRUE(recordsIn(path_).contains({"111", 4}));
}

// kill -9 (the watchdog's, the out-of-memory killer's): an operator's post and a list that the
// log called imported are answered after the restart, and the restart says the run before
// ended without its save.
TEST_F(ServerRunTest, WhatTheLogAcknowledgedSurvivesAKill) {
    writeInitialFile();
    const std::string before = readAll(path_);
    {
        auto server = startDriver("111");
        ASSERT_TRUE(server->lineStartingWith("posted", kStartTime)) << lastErrors();
        std::ofstream(dir_ + "/importar/.part", std::ios::binary) << "Codigo;Descricao;Preco\r\n"
                                                                     "7891000100103;INICIAL;7,01\r\n";
        fs::rename(dir_ + "/importar/.part", dir_ + "/importar/alteracoes-1.csv");
        ASSERT_TRUE(server->lineStartingWith("Importado alteracoes-1.csv", kStartTime)) << lastErrors();
        ::kill(server->pid(), SIGKILL);
        EXPECT_FALSE(exitedWith(server->waitStatus(kEndTime), 0));
    }
    EXPECT_EQ(readAll(path_), before);  // nothing was saved: the journal holds it all
    auto server = startServer();
    const std::optional<std::string> noted = server->lineStartingWith("A execução anterior", kStartTime);
    ASSERT_TRUE(noted) << lastErrors();
    EXPECT_EQ(*noted, "A execução anterior terminou sem gravar " + path_ +
                          ": 2 alterações recuperadas do diário de alterações.");
    ASSERT_TRUE(server->lineStartingWith("Servidor inicializado", kStartTime)) << lastErrors();
    EXPECT_EQ(ask("7891000100103"), "FOUND\tINICIAL\t7.01");
    EXPECT_EQ(ask("111"), "FOUND\tPOSTADO\t1");
    EXPECT_FALSE(fs::exists(dir_ + "/importar/alteracoes-1.csv"));  // in processados/, taken once
    ::kill(server->pid(), SIGTERM);
    EXPECT_TRUE(exitedWith(server->waitStatus(kEndTime), 0)) << lastErrors();
    EXPECT_TRUE(recordsIn(path_).contains({"111", 4}));
    EXPECT_TRUE(recordsIn(path_).contains({"7891000100103", 12}));
    // The shop's record says so too, once.
    std::string recorded;
    for (const auto& day : fs::directory_iterator(dir_ + "/registro")) {
        recorded += readAll(day.path());
    }
    auto count = [&recorded](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = recorded.find(text); at != std::string::npos;
             at = recorded.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count(";fim sem gravar;"), 1U) << recorded;
    EXPECT_EQ(count(";2 alterações recuperadas do diário de alterações;"), 1U) << recorded;
}

// A journal damaged before its end stops the start with one line that names it; the product
// file and the journal are left as they are.
TEST_F(ServerRunTest, ADamagedJournalStopsTheStartAndChangesNothing) {
    writeInitialFile();
    {
        auto server = startDriver("111");
        ASSERT_TRUE(server->lineStartingWith("posted", kStartTime)) << lastErrors();
        ::kill(server->pid(), SIGKILL);
        server->waitStatus(kEndTime);
    }
    const std::string journal = dir_ + "/DBProdutos.diario";
    std::string bytes = readAll(journal);
    ASSERT_GT(bytes.size(), 60U);
    bytes[40] = static_cast<char>(bytes[40] ^ 0x20);  // inside the first change
    bytes += bytes.substr(bytes.size() - 20);         // and something after it, so it is not the last
    std::ofstream(journal, std::ios::binary) << bytes;
    const std::string file = readAll(path_);
    auto server = startServer();
    const std::optional<int> status = server->waitStatus(kEndTime);
    EXPECT_TRUE(exitedWith(status, 1)) << statusText(status);
    const std::vector<std::string> errors = linesOf(lastErrors());
    ASSERT_EQ(errors.size(), 1U) << lastErrors();
    EXPECT_TRUE(errors[0].starts_with("O diário de alterações \"" + journal + "\" está danificado no byte "))
        << errors[0];
    EXPECT_EQ(readAll(path_), file);
    EXPECT_EQ(readAll(journal), bytes);
}

// A fault in a list's apply is caught by the server's guard, which says it on standard error:
// the server answers on, and at its end saves and ends with its own status.
TEST_F(ServerRunTest, AFailureInAListsApplyIsCaughtAndTheServerSavesAtItsEnd) {
    writeInitialFile();
    auto server = serving(run({SERVER_DRIVER, dir_, "--failing-lists"}));
    ASSERT_TRUE(server->lineStartingWith("Servidor inicializado", kStartTime)) << lastErrors();
    std::ofstream(dir_ + "/importar/.part", std::ios::binary) << "Codigo;Descricao;Preco\r\n"
                                                                 "7891000100103;INICIAL;7,01\r\n";
    fs::rename(dir_ + "/importar/.part", dir_ + "/importar/alteracoes-1.csv");
    const auto deadline = Clock::now() + kStartTime;
    while (lastErrors().find("falha de teste na aplicação da lista") == std::string::npos &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(lastErrors().find("falha de teste na aplicação da lista"), std::string::npos) << lastErrors();
    EXPECT_EQ(ask("7891000100103").value_or("").substr(0, 6), "FOUND\t");
    ::kill(server->pid(), SIGTERM);
    const std::optional<int> status = server->waitStatus(kEndTime);
    EXPECT_TRUE(exitedWith(status, 0)) << statusText(status) << lastErrors();
    EXPECT_TRUE(recordsIn(path_).contains({"7891000100103", 12}));  // the change made before the throw
    EXPECT_TRUE(fs::exists(dir_ + "/importar/alteracoes-1.csv"));   // not taken for done
}

// A list dropped into the import folder while the server runs: applied by the same code as in
// the window program, answered at once, logged on standard output, and saved at the end.
TEST_F(ServerRunTest, AListFromTheImportFolderIsAnsweredAndSaved) {
    writeInitialFile();
    auto server = startServer();
    ASSERT_TRUE(server->lineStartingWith("Servidor inicializado", kStartTime)) << lastErrors();
    const std::string folder = dir_ + "/importar";
    ASSERT_TRUE(fs::is_directory(folder));
    // The usual hand-off: written under a name the folder leaves alone, then renamed in.
    std::ofstream(folder + "/.alteracoes.part", std::ios::binary)
        << "C\xC3\xB3"
           "digo;Descri\xC3\xA7\xC3\xA3o;Pre\xC3\xA7o\r\n"
           "7891000100103;INICIAL;2,75\r\n"
           "2000000000015;NOVO;9,90\r\n";
    fs::rename(folder + "/.alteracoes.part", folder + "/alteracoes.csv");
    const std::optional<std::string> imported = server->lineStartingWith("Importado ", kStartTime);
    ASSERT_TRUE(imported) << lastErrors();
    EXPECT_TRUE(imported->starts_with("Importado alteracoes.csv: 2 produtos, 1 novo, 1 alterado, 0 exclu"))
        << *imported;
    EXPECT_EQ(ask("2000000000015"), "FOUND\tNOVO\t9.9");
    EXPECT_EQ(ask("7891000100103"), "FOUND\tINICIAL\t2.75");
    ::kill(server->pid(), SIGTERM);
    EXPECT_TRUE(exitedWith(server->waitStatus(kEndTime), 0)) << lastErrors();
    const auto records = recordsIn(path_);
    EXPECT_TRUE(records.contains({"2000000000015", 4}));
    EXPECT_TRUE(records.contains({"7891000100103", 12}));
}

// A shop's first whole list replaces the built-in demo products, all 38,878 of them, without the
// guard against a truncated export; the next whole list is guarded again.
TEST_F(ServerRunTest, TheFirstWholeListReplacesTheDemoTableAndTheNextIsGuarded) {
    auto server = startServer();
    ASSERT_TRUE(server->lineStartingWith("Servidor inicializado", kStartTime)) << lastErrors();
    const std::string folder = dir_ + "/importar";
    const auto drop = [&folder](const std::string& name, const std::string& rows) {
        std::ofstream(folder + "/.part", std::ios::binary) << "Codigo;Descricao;Preco\r\n" << rows;
        fs::rename(folder + "/.part", folder + "/" + name);
    };
    drop("produtos.csv",
         "2000000000015;CAFE;12,90\r\n2000000000022;LEITE;4,99\r\n2000000000039;ARROZ;21,90\r\n");
    const std::optional<std::string> first = server->lineStartingWith("Importado ", kStartTime);
    ASSERT_TRUE(first) << lastErrors();
    EXPECT_EQ(*first, "Importado produtos.csv: 3 produtos, 3 novos, 0 alterados, 38.878 excluídos.");
    EXPECT_EQ(ask("2000000000022"), "FOUND\tLEITE\t4.99");

    drop("produtos-2.csv", "2000000000015;CAFE;12,90\r\n");
    const std::optional<std::string> second = server->lineStartingWith("Recusado ", kStartTime);
    ASSERT_TRUE(second) << lastErrors();
    EXPECT_TRUE(second->starts_with("Recusado produtos-2.csv: a lista excluiria 2 dos 3 produtos"))
        << *second;
    EXPECT_EQ(ask("2000000000022"), "FOUND\tLEITE\t4.99");
    ::kill(server->pid(), SIGTERM);
    EXPECT_TRUE(exitedWith(server->waitStatus(kEndTime), 0)) << lastErrors();
}

// The log's reader goes away (a pipe to `head`, a journal that restarts): the next log line
// finds no reader, and the server goes on answering and still saves at its end.
TEST_F(ServerRunTest, ALogReaderThatGoesAwayEndsNothing) {
    writeInitialFile();
    auto server = startDriver("111");
    ASSERT_TRUE(server->lineStartingWith("posted", kStartTime)) << lastErrors();
    server->closeOutput();
    EXPECT_EQ(ask("7891000100103"), "FOUND\tINICIAL\t2.5");
    EXPECT_EQ(ask("7891000100103"), "FOUND\tINICIAL\t2.5");
    ::kill(server->pid(), SIGTERM);
    const std::optional<int> status = server->waitStatus(kEndTime);
    EXPECT_TRUE(exitedWith(status, 0)) << statusText(status) << lastErrors();
    EXPECT_TRUE(recordsIn(path_).contains({"111", 4}));
}

// The save at the end fails (the data folder gone under the server): one line says why, and
// the status is the failed save's.
TEST_F(ServerRunTest, AFailedSaveSaysWhyAndEndsWithItsStatus) {
    const std::string data = dir_ + "/data";
    fs::create_directory(data);
    auto server = startDriver("111", data);
    ASSERT_TRUE(server->lineStartingWith("posted", kStartTime)) << lastErrors();
    fs::remove_all(data);
    ::kill(server->pid(), SIGTERM);
    const std::optional<int> status = server->waitStatus(kEndTime);
    EXPECT_TRUE(exitedWith(status, 2)) << statusText(status);
    // The shop's record loses its folder too and says so on its own line, before the save's.
    const std::vector<std::string> errors = linesOf(lastErrors());
    ASSERT_FALSE(errors.empty());
    const auto saveLines = std::count_if(errors.begin(), errors.end(), [](const std::string& line) {
        return line.starts_with("Cannot create file");
    });
    EXPECT_EQ(saveLines, 1) << lastErrors();
    EXPECT_TRUE(errors.back().starts_with("Cannot create file \"" + data + "/DBProdutos.xml\". "))
        << lastErrors();
}

// The day file replaced by a folder under the running server: the run's end cannot be
// recorded, which its last line and its status say.
TEST_F(ServerRunTest, ARecordThatCannotBeWrittenAtTheEndSaysSoLastAndEndsWithItsStatus) {
    writeInitialFile();
    auto server = startDriver("111");
    ASSERT_TRUE(server->lineStartingWith("posted", kStartTime)) << lastErrors();
    // The post's line reaches its day file within a second.
    fs::path dayFile;
    for (int tries = 0; tries < 100 && dayFile.empty(); ++tries) {
        for (const auto& entry : fs::directory_iterator(dir_ + "/registro")) {
            dayFile = entry.path();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(dayFile.empty());
    fs::remove(dayFile);
    fs::create_directory(dayFile);
    ::kill(server->pid(), SIGTERM);
    const std::optional<int> status = server->waitStatus(kEndTime);
    EXPECT_TRUE(exitedWith(status, 5)) << statusText(status) << lastErrors();
    EXPECT_TRUE(recordsIn(path_).contains({"111", 4}));  // the products are saved all the same
    const std::vector<std::string> errors = linesOf(lastErrors());
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.back().starts_with("Registro da loja: não foi possível gravar em " + dir_ +
                                          "/registro até o fim (" + dayFile.string()))
        << lastErrors();
    EXPECT_NE(errors.back().find(" do registro foi perdida entre "), std::string::npos) << lastErrors();
}

// A catalogue put in place of the file while the server runs is kept; the run's table goes to
// a file beside it, and standard error says which file holds what.
TEST_F(ServerRunTest, AFileReplacedDuringTheRunIsKeptAndTheTableWrittenBeside) {
    writeInitialFile();
    auto server = startDriver("111");
    ASSERT_TRUE(server->lineStartingWith("posted", kStartTime)) << lastErrors();
    ProductData theirs;
    theirs.append({4, "7891000000001", "NOVO", 9.9});
    const std::string theirBytes = xmlpacket::write(theirs);
    std::ofstream(dir_ + "/novo.xml", std::ios::binary) << theirBytes;
    fs::rename(dir_ + "/novo.xml", path_);
    ::kill(server->pid(), SIGTERM);
    EXPECT_TRUE(exitedWith(server->waitStatus(kEndTime), 0));
    EXPECT_EQ(readAll(path_), theirBytes);
    const std::vector<std::string> errors = linesOf(lastErrors());
    ASSERT_EQ(errors.size(), 1u) << lastErrors();
    const std::string before = "O arquivo " + path_ +
                               " foi alterado fora do programa enquanto ele estava aberto e foi mantido como "
                               "está. Os produtos desta sessão foram gravados em " +
                               dir_ + "/";
    const std::string_view shape = "DBProdutos-########-######.xml.";
    ASSERT_TRUE(errors[0].starts_with(before) &&
                consulta::testing::hasShape(std::string_view(errors[0]).substr(before.size()), shape))
        << errors[0];
    const std::string written = dir_ + "/" + errors[0].substr(before.size(), shape.size() - 1);
    EXPECT_TRUE(recordsIn(written).contains({"111", 4}));
}

// A start that fails says why in one line on standard error and ends with its own status;
// the product file is left as it was.
TEST_F(ServerRunTest, AFailedStartSaysWhyInOneLineAndEndsWithItsStatus) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int status;
        std::function<bool(const std::string&)> reason;
    };
    UniqueFd taken;
    std::unique_ptr<ChildProcess> first;
    const std::vector<Case> cases = {
        {"the port taken",
         [&] {
             taken = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             socklen_t length = sizeof address;
             ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ASSERT_EQ(::listen(taken.get(), 1), 0);
             ASSERT_EQ(::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
             port_ = ntohs(address.sin_port);  // held by the test all along
         },
         4,
         [](const std::string& line) {
             return line.starts_with("termlink: ") &&
                    line.find("Address already in use") != std::string::npos;
         }},
        {"not a product file", [&] { std::ofstream(path_) << "not a data packet"; }, 1,
         [&](const std::string& line) {
             return line.starts_with(path_ + ": ") &&
                    line.find("Mismatch in datapacket.") != std::string::npos;
         }},
        {"the product file a folder", [&] { fs::create_directory(path_); }, 1,
         [&](const std::string& line) { return line.starts_with("Cannot read file \"" + path_ + "\". "); }},
        {"a second copy",
         [&] {
             first = startServer();
             ASSERT_TRUE(first->lineStartingWith("Servidor inicializado", kStartTime));
         },
         3,
         [&](const std::string& line) {
             return line == "Os produtos da pasta " + dir_ + " já estão abertos em outra cópia do programa.";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path_);
        c.arrange();
        const std::string before = fs::is_regular_file(path_) ? readAll(path_) : "";
        auto server = startServer();
        const std::optional<int> status = server->waitStatus(kEndTime);
        EXPECT_TRUE(exitedWith(status, c.status)) << statusText(status);
        const std::vector<std::string> errors = linesOf(lastErrors());
        ASSERT_EQ(errors.size(), 1u) << lastErrors();
        EXPECT_TRUE(c.reason(errors[0])) << errors[0];
        if (fs::is_regular_file(path_)) {
            EXPECT_EQ(readAll(path_), before);
        }
        taken = UniqueFd();
        port_ = 0;
    }
    ASSERT_TRUE(first);
    ::kill(first->pid(), SIGTERM);
    EXPECT_TRUE(exitedWith(first->waitStatus(kEndTime), 0));
}

// The command lines of both programs: help and version answer with no display, anything
// else is refused with the tools' two lines and the usage status.
TEST_F(ServerRunTest, CommandLines) {
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        int status;
        std::string firstLine;  // of standard output when it succeeds, else of standard error
    };
    const std::vector<Case> cases = {
        {SERVER, {"--help"}, 0, "usage: consulta-precos-server [--data DIR]"},
        {SERVER, {"-h"}, 0, "usage: consulta-precos-server [--data DIR]"},
        {SERVER, {"--version"}, 0, "consulta-precos-server 1.0.0.0"},
        {SERVER, {"--bogus"}, 64, "unknown option --bogus"},
        {SERVER, {"--data"}, 64, "--data needs a value"},
        {SERVER,
         {"--data", "/nonexistent-folder"},
         64,
         "--data /nonexistent-folder: No such file or directory"},
        {SERVER, {"--version=2"}, 64, "--version takes no value"},
        {SERVER, {"extra"}, 64, "unexpected argument 'extra'"},
        {WINDOW_PROGRAM, {"--help"}, 0, "usage: consulta-precos [--start-service]"},
        {WINDOW_PROGRAM, {"-V"}, 0, "consulta-precos 1.0.0.0"},
        {WINDOW_PROGRAM, {"--start-servce"}, 64, "unknown option --start-servce"},
        {WINDOW_PROGRAM, {"--start-service=yes"}, 64, "--start-service takes no value"},
    };
    for (const Case& c : cases) {
        const std::string name = fs::path(c.program).filename().string();
        SCOPED_TRACE(name + " " + c.arguments[0]);
        std::vector<std::string> arguments = {c.program};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The window program refuses a bad option once the toolkit runs; help needs none.
        auto program = run(arguments, c.status == 0 ? std::vector<std::string>{}
                                                    : std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
        const std::optional<std::string> output = program->lineStartingWith("", kEndTime);
        EXPECT_TRUE(exitedWith(program->waitStatus(kEndTime), c.status));
        const std::vector<std::string> errors = linesOf(lastErrors());
        if (c.status == 0) {
            EXPECT_EQ(output, c.firstLine);
            EXPECT_TRUE(errors.empty()) << lastErrors();
        } else {
            // Before them, the toolkit may have said something of its own (XDG_RUNTIME_DIR).
            ASSERT_GE(errors.size(), 2u) << lastErrors();
            EXPECT_EQ(errors[errors.size() - 2], name + ": " + c.firstLine);
            EXPECT_EQ(errors.back(), "Try '" + name + " --help' for more information.");
            EXPECT_TRUE(c.program == WINDOW_PROGRAM || errors.size() == 2) << lastErrors();
        }
    }
}

// One product file, one run: the window program refuses while the server holds the file, and
// the server while the window program does; the holder's save is intact.
TEST_F(ServerRunTest, TheWindowProgramAndTheServerRefuseEachOther) {
    const std::string inUse =
        "Os produtos da pasta " + dir_ + " já estão abertos em outra cópia do programa.";
    writeInitialFile();
    {
        auto server = startDriver("111");
        ASSERT_TRUE(server->lineStartingWith("posted", kStartTime)) << lastErrors();
        auto window = run({WINDOW_DRIVER, path_, "--post", "222"}, {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(window->lineStartingWith("box ", kStartTime), "box " + inUse);
        EXPECT_TRUE(exitedWith(window->waitStatus(kEndTime), 3));
        ::kill(server->pid(), SIGTERM);
        EXPECT_TRUE(exitedWith(server->waitStatus(kEndTime), 0));
        const auto records = recordsIn(path_);
        EXPECT_TRUE(records.contains({"111", 4}));
        EXPECT_FALSE(records.contains({"222", 4}));
    }
    {
        auto window = run({WINDOW_DRIVER, path_, "--post", "333"}, {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(window->lineStartingWith("ready", kStartTime));
        auto server = startServer();
        EXPECT_TRUE(exitedWith(server->waitStatus(kEndTime), 3));
        EXPECT_EQ(linesOf(lastErrors()), std::vector<std::string>{inUse});
        ::kill(window->pid(), SIGTERM);
        EXPECT_TRUE(exitedWith(window->waitStatus(kEndTime), 0));
        EXPECT_TRUE(recordsIn(path_).contains({"333", 4}));
    }
}

// A datagram socket of the test's own in place of systemd's notify socket.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // The next message and when it came; nullopt when none came in time.
    std::optional<std::pair<std::string, Clock::time_point>> next(std::chrono::milliseconds timeout) {
        pollfd readable{fd_.get(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        if (got < 0) {
            return std::nullopt;
        }
        return std::make_pair(std::string(buffer, static_cast<std::size_t>(got)), Clock::now());
    }

private:
    std::string path_;
    UniqueFd fd_;
};

// READY=1 comes once the port takes connections; WATCHDOG=1 then comes at half the interval
// WATCHDOG_USEC asks for, from the event loop; STOPPING=1 when a signal ends the run.
TEST_F(ServerRunTest, TellsSystemdItIsReadyOnceListeningAndAliveAtTheAskedInterval) {
    const std::string socketPath = dir_ + "/notify";
    NotifySocket notify(socketPath);
    constexpr auto kWatchdog = 400ms;
    auto server =
        startServer({"NOTIFY_SOCKET=" + socketPath,
                     "WATCHDOG_USEC=" + std::to_string(std::chrono::microseconds(kWatchdog).count())});
    const auto ready = notify.next(30s);
    ASSERT_TRUE(ready) << lastErrors();
    EXPECT_TRUE(ready->first.starts_with("READY=1\n")) << ready->first;
    EXPECT_TRUE(listening(serverPort()));

    std::vector<Clock::time_point> beats;
    const auto until = Clock::now() + 3s;
    while (Clock::now() < until) {
        const auto message = notify.next(1s);
        ASSERT_TRUE(message) << "no beat within 1 s";
        EXPECT_EQ(message->first, "WATCHDOG=1");
        beats.push_back(message->second);
    }
    ASSERT_GE(beats.size(), 2u);
    for (std::size_t i = 1; i < beats.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(beats[i] - beats[i - 1]);
        EXPECT_LT(gap, kWatchdog) << "beat " << i;
        EXPECT_GT(gap, kWatchdog / 4) << "beat " << i;
    }
    // Three seconds at one beat per 200 ms, give or take the first.
    EXPECT_GE(beats.size(), 12u);
    EXPECT_LE(beats.size(), 16u);

    ::kill(server->pid(), SIGTERM);
    std::optional<std::pair<std::string, Clock::time_point>> message;
    do {
        message = notify.next(10s);
    } while (message && message->first == "WATCHDOG=1");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->first.starts_with("STOPPING=1\n")) << message->first;
    EXPECT_TRUE(exitedWith(server->waitStatus(kEndTime), 0));
}

}  // namespace
