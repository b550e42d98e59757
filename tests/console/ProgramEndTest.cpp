// How a run of the whole program ends when something outside ends it: a signal (with or
// without a box open, and again while it saves), a display server that goes away, a second
// copy started on the same products, a product file replaced meanwhile. Each run is the
// program driver in a process of its own, with its product file in a scratch folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audit/AuditReader.h"
#include "catalogue/ProductFile.h"
#include "catalogue/XmlPacketWriter.h"
#include "tests/catalogue/ScratchFolderTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/InitialProductFile.h"
#include "tests/support/TextShape.h"

using namespace consulta::catalogue;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

using consulta::testing::ChildProcess;
using consulta::testing::exitedWith;
using consulta::testing::readAll;
using consulta::testing::recordsInProductFile;
using consulta::testing::writeInitialProductFile;

// Xvfb on a display of its own choosing (-displayfd), killed by its pid.
class VirtualDisplay {
public:
    static bool installed() { return ::access("/usr/bin/Xvfb", X_OK) == 0; }

    explicit VirtualDisplay(const std::string& errorFile) {
        int ready[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::fcntl(ready[1], F_SETFD, 0);  // the server's, and no other program's
            const int log = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            const std::string fd = std::to_string(ready[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        // The number and a line break come in two writes once the server takes connections;
        // the pipe stays open until both are read, or the server fails on the second one.
        std::string text;
        char byte = 0;
        pollfd readable{ready[0], POLLIN, 0};
        while (text.find('\n') == std::string::npos && ::poll(&readable, 1, 20000) == 1 &&
               ::read(ready[0], &byte, 1) == 1) {
            text.push_back(byte);
        }
        if (text.find('\n') != std::string::npos) {
            number_ = std::atoi(text.c_str());
        }
        ::close(ready[0]);
        if (number_ >= 0 && !accepting()) {
            number_ = -1;
        }
    }
    ~VirtualDisplay() { kill(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    std::optional<int> number() const { return number_ >= 0 ? std::optional<int>(number_) : std::nullopt; }

    // The server takes a connection on its socket, as a client's first step (a few tries).
    bool accepting() const {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number_);
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            path.copy(address.sun_path, sizeof address.sun_path - 1);
            const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (connected) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Killed at once, as a crash or a torn-down session would end it. A server started with
    // -displayfd takes no lock file, and the next one to take the number replaces the socket
    // file it leaves.
    void kill() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int number_ = -1;  // none yet
};

class ProgramEndTest : public consulta::testing::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        path_ = dir_ + "/DBProdutos.xml";
    }

    std::unique_ptr<ChildProcess> start(std::vector<std::string> options,
                                        const std::vector<std::string>& environment = {
                                            "QT_QPA_PLATFORM=offscreen"}) {
        options.insert(options.begin(), {PROGRAM_DRIVER, path_});
        const std::string errors = dir_ + "/stderr-" + std::to_string(runs_++) + ".txt";
        lastErrors_ = errors;
        // No web console: parallel runs would all want its port.
        std::vector<std::string> settings = {"CONSULTA_CONSOLE_PORT=0"};
        settings.insert(settings.end(), environment.begin(), environment.end());
        return std::make_unique<ChildProcess>(options, settings, errors);
    }
    void writeInitialFile() const { writeInitialProductFile(path_); }
    static std::set<std::pair<std::string, int>> recordsIn(const std::string& path) {
        return recordsInProductFile(path);
    }
    std::string lastErrors() const { return readAll(lastErrors_); }
    // The barcodes the shop's record has as inserted, from every day file; the record is
    // emptied first by forgetRecord().
    std::vector<std::string> recordedInserts() const {
        std::vector<std::string> barcodes;
        consulta::audit::auditreader::readFolder(
            recordFolder(), {}, [&](const consulta::audit::AuditEntry& e) {
                if (e[consulta::audit::Column::Event] == consulta::audit::eventname::kProductInserted) {
                    barcodes.push_back(e[consulta::audit::Column::Barcode]);
                }
            });
        return barcodes;
    }
    void forgetRecord() const { fs::remove_all(recordFolder()); }
    std::string recordFolder() const { return fs::path(path_).parent_path() / "registro"; }

    std::string path_;
    std::string lastErrors_;
    int runs_ = 0;
};

constexpr auto kStartTime = 30s;
constexpr auto kEndTime = 30s;

// Standard error holds the toolkit's own notices as well.
bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// SIGTERM (a system shut-down), SIGHUP (a logout) and SIGINT (Ctrl+C): each ends the run as
// closing the window does, saving the posted change, with a normal close's status.
TEST_F(ProgramEndTest, EachSignalEndsTheRunAsACloseDoes) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        writeInitialFile();
        forgetRecord();
        auto program = start({"--post", "111"});
        ASSERT_TRUE(program->lineStartingWith("ready", kStartTime));
        ::kill(program->pid(), signal);
        const std::optional<int> status = program->waitStatus(kEndTime);
        EXPECT_TRUE(exitedWith(status, 0)) << (status ? *status : -1);
        EXPECT_TRUE(recordsIn(path_).contains({"111", 4}));
        EXPECT_EQ(recordedInserts(), std::vector<std::string>{"111"});
        EXPECT_EQ(fs::status(path_).type(), fs::file_type::regular);
    }
}

// The signal comes while a box is open: the box ends, nothing acts on its answer (the delete
// confirmation deletes nothing), and the run ends with the save.
TEST_F(ProgramEndTest, ASignalDuringAnOpenBoxEndsTheRunWithoutActingOnTheBox) {
    for (const char* box : {"message", "confirm"}) {
        SCOPED_TRACE(box);
        writeInitialFile();
        auto program = start({"--post", "111", "--box", box});
        ASSERT_TRUE(program->lineStartingWith("box ", kStartTime));
        ::kill(program->pid(), SIGTERM);
        if (std::string(box) == "confirm") {
            EXPECT_EQ(program->lineStartingWith("box returned", kEndTime), "box returned not OK");
        }
        EXPECT_TRUE(exitedWith(program->waitStatus(kEndTime), 0));
        EXPECT_TRUE(recordsIn(path_).contains({"111", 4}));
    }
}

// Signals that keep coming while the table is saved do not cut the save short.
TEST_F(ProgramEndTest, SignalsDuringTheSaveDoNotInterruptIt) {
    ProductData large;
    for (int i = 0; i < 300'000; ++i) {
        large.append({4, std::to_string(7890000000000 + i), "PRODUTO " + std::to_string(i), 9.99});
    }
    std::ofstream(path_, std::ios::binary) << xmlpacket::write(large);
    auto program = start({"--post", "111"});
    ASSERT_TRUE(program->lineStartingWith("ready", kStartTime));
    std::optional<int> status;
    for (int sent = 0; !status && sent < 2000; ++sent) {
        ::kill(program->pid(), sent % 2 == 0 ? SIGTERM : SIGINT);
        status = program->waitStatus(2ms);
    }
    status = program->waitStatus(kEndTime);
    EXPECT_TRUE(exitedWith(status, 0)) << (status ? *status : -1);
    const ProductData saved = ProductFile(path_).load({});
    ASSERT_EQ(saved.versions.size(), large.versions.size() + 1);
    EXPECT_EQ(saved.version(saved.versions.size() - 1).barcode, "111");
}

// The X server goes away under the program (killed, as a torn-down session ends it): the
// toolkit ends the process, and the posted change is in the file first.
TEST_F(ProgramEndTest, AKilledDisplayServerSavesThePostedChange) {
    if (!VirtualDisplay::installed()) {
        GTEST_SKIP() << "Xvfb is not installed (./dev installs it)";
    }
    for (const char* box : {"", "message"}) {
        SCOPED_TRACE(*box ? "with a box open" : "no box");
        writeInitialFile();
        forgetRecord();
        VirtualDisplay display(dir_ + "/xvfb.txt");
        ASSERT_TRUE(display.number()) << readAll(dir_ + "/xvfb.txt");
        std::vector<std::string> options = {"--post", "111"};
        if (*box) {
            options.insert(options.end(), {"--box", box});
        }
        auto program =
            start(options, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + std::to_string(*display.number())});
        ASSERT_TRUE(program->lineStartingWith(*box ? "box " : "ready", kStartTime))
            << lastErrors() << readAll(dir_ + "/xvfb.txt");
        display.kill();
        const std::optional<int> status = program->waitStatus(kEndTime);
        EXPECT_TRUE(exitedWith(status, 1)) << (status ? *status : -1) << lastErrors();
        EXPECT_TRUE(recordsIn(path_).contains({"111", 4}));
        EXPECT_EQ(recordedInserts(), std::vector<std::string>{"111"});
    }
}

// A second copy on the same products refuses to start: a box and a line on standard error name
// the folder, the status is not 0, and the file is the first copy's to save.
TEST_F(ProgramEndTest, ASecondCopyRefusesAndTheFirstCopysSaveIsIntact) {
    writeInitialFile();
    const std::string before = readAll(path_);
    auto first = start({"--post", "111"});
    ASSERT_TRUE(first->lineStartingWith("ready", kStartTime));
    auto second = start({"--post", "222"});
    const std::string text = "Os produtos da pasta " + dir_ + " já estão abertos em outra cópia do programa.";
    EXPECT_EQ(second->lineStartingWith("box ", kStartTime), "box " + text);
    EXPECT_TRUE(exitedWith(second->waitStatus(kEndTime), 3));
    EXPECT_TRUE(hasLine(lastErrors(), text)) << lastErrors();
    EXPECT_EQ(readAll(path_), before);

    ::kill(first->pid(), SIGTERM);
    EXPECT_TRUE(exitedWith(first->waitStatus(kEndTime), 0));
    const auto records = recordsIn(path_);
    EXPECT_TRUE(records.contains({"111", 4}));
    EXPECT_FALSE(records.contains({"222", 4}));
}

// A catalogue put in place of the product file while the program runs is kept; the run's
// table goes beside it, and a box and standard error say which file holds what.
TEST_F(ProgramEndTest, AFileReplacedDuringTheRunIsKeptAndTheOperatorTold) {
    writeInitialFile();
    auto program = start({"--post", "111"});
    ASSERT_TRUE(program->lineStartingWith("ready", kStartTime));
    ProductData theirs;
    for (int i = 0; i < 1000; ++i) {
        theirs.append({4, std::to_string(7891000000000 + i), "NOVO", 9.9});
    }
    const std::string theirBytes = xmlpacket::write(theirs);
    std::ofstream(dir_ + "/novo.xml", std::ios::binary) << theirBytes;
    fs::rename(dir_ + "/novo.xml", path_);
    ::kill(program->pid(), SIGTERM);
    const std::optional<std::string> box = program->lineStartingWith("box ", kEndTime);
    EXPECT_TRUE(exitedWith(program->waitStatus(kEndTime), 0));
    EXPECT_EQ(readAll(path_), theirBytes);
    ASSERT_TRUE(box);
    const std::string before = "box O arquivo " + path_ +
                               " foi alterado fora do programa enquanto ele estava aberto e foi mantido como "
                               "está. Os produtos desta sessão foram gravados em " +
                               dir_ + "/";
    const std::string_view shape = "DBProdutos-########-######.xml";
    ASSERT_TRUE(
        box->size() == before.size() + shape.size() + 1 && box->starts_with(before) && box->ends_with(".") &&
        consulta::testing::hasShape(std::string_view(*box).substr(before.size(), shape.size()), shape))
        << *box;
    const std::string written = dir_ + "/" + box->substr(before.size(), shape.size());
    EXPECT_TRUE(recordsIn(written).contains({"111", 4}));
    EXPECT_TRUE(hasLine(lastErrors(), box->substr(4))) << lastErrors();
}

}  // namespace

namespace {

// kill -9: an operator's post, and a list the program moved to processados/, are in the table
// of the next run, which saves them at its end though the list is not applied again.
TEST_F(ProgramEndTest, AnAppliedListAndAPostSurviveAKill) {
    writeInitialFile();
    {
        auto program = start({"--post", "111"});
        ASSERT_TRUE(program->lineStartingWith("ready", kStartTime)) << lastErrors();
        const std::string folder = dir_ + "/importar";
        std::ofstream(folder + "/.part", std::ios::binary) << "Codigo;Descricao;Preco\r\n"
                                                              "7891000100103;INICIAL;7,01\r\n";
        fs::rename(folder + "/.part", folder + "/alteracoes-1.csv");
        const auto deadline = std::chrono::steady_clock::now() + kStartTime;
        while (fs::exists(folder + "/alteracoes-1.csv") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_FALSE(fs::exists(folder + "/alteracoes-1.csv")) << lastErrors();
        ::kill(program->pid(), SIGKILL);
        program->waitStatus(kEndTime);
    }
    EXPECT_FALSE(recordsIn(path_).contains({"111", 4}));  // nothing saved: all in the journal
    auto program = start({});
    ASSERT_TRUE(program->lineStartingWith("ready", kStartTime)) << lastErrors();
    ::kill(program->pid(), SIGTERM);
    EXPECT_TRUE(exitedWith(program->waitStatus(kEndTime), 0)) << lastErrors();
    const auto records = recordsIn(path_);
    EXPECT_TRUE(records.contains({"111", 4}));
    EXPECT_TRUE(records.contains({"7891000100103", 12}));
}

}  // namespace
