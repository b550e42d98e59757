// The import folder over a table and a log in memory, its own event loop run until it has
// said something: what each kind of file dropped in "importar/" comes to, and what the log says.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/ProductChange.h"
#include "catalogue/ProductTable.h"
#include "common/Utf8.h"
#include "host/ImportFolder.h"
#include "host/OperatorActivity.h"
#include "service/ActivityLog.h"
#include "tests/catalogue/ScratchFolderTest.h"
#include "tests/support/MemoryLog.h"
#include "tests/support/TestCoreApplication.h"

using namespace consulta;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

namespace {

// Who the table's changes were told as made by: what the shop's record writes.
class Authors final : public catalogue::ProductChangeListener {
public:
    void productChanged(const catalogue::ProductChange& change) override {
        authors.push_back(common::utf8::fromUtf16(change.author));
    }
    std::vector<std::string> authors;
};

const std::string kHeader = "BarCode;Produto;Preco\r\n";
const std::string kShop = kHeader + "2000000000015;CAFE;12,90\r\n2000000000022;LEITE;4,99\r\n";

// The list that makes each file in `importar/` and how; a writer's fault is made by hand.
struct DroppedFile {
    const char* what;
    std::string name;
    std::string bytes;  // renamed in, unless `make` is set
    void (*make)(const std::string& path) = nullptr;
    std::size_t maxListBytes = std::size_t(host::ImportFolder::kDefaultMaxListMegabytes) << 20;
    // The log line, with "<stamp>" for the moved file's time.
    std::string line;
    const char* movedTo;  // "processados" or "recusados"
};

class ImportFolderTest : public consulta::testing::ScratchFolderTest {
protected:
    // The shop's two products, afresh.
    void openShop() {
        catalogue::ProductData data;
        data.append({0, "2000000000015", "CAFE", 12.9});
        data.append({0, "2000000000022", "LEITE", 4.99});
        if (table_.state() != catalogue::TableState::Inactive) {
            table_.close();
        }
        table_.open(std::move(data));
    }

    std::string importar() const { return dir_ + "/importar"; }

    // Runs the folder until its log has said `count` lines, or a generous while has passed.
    std::vector<std::string> run(std::size_t count) {
        QElapsedTimer waited;
        waited.start();
        while (log_.lines().size() < count && waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return log_.lines();
    }

    consulta::testing::TestCoreApplication app_;
    catalogue::ProductTable table_;
    consulta::testing::MemoryLogDocument log_;
    service::ActivityLog activity_{log_};
    host::NoOperator noOperator_;
};

TEST_F(ImportFolderTest, EachKindOfFileComesToItsOutcomeAndItsLine) {
    const std::string longName = std::string(251, 'p') + ".csv";
    const DroppedFile cases[] = {
        {"a list over the size cap", "grande.csv", kShop + std::string(2 << 20, '\n'), nullptr, 1 << 20,
         "Recusado grande.csv: o arquivo tem 3 MB, mais que o limite de 1 MB para uma lista "
         "(CONSULTA_IMPORT_MAX_LIST_MB); divida a lista ou aumente o limite; nada foi alterado; veja "
         "recusados/<stamp>-grande.txt.",
         "recusados"},
        {"a sparse file of 2 GB, refused before it is read", "esparso.csv", "",
         [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
             ASSERT_EQ(::pwrite(fd, "\n", 1, (off_t(2) << 30) - 1), 1);
             ::close(fd);
         },
         std::size_t(256) << 20,
         "Recusado esparso.csv: o arquivo tem 2.048 MB, mais que o limite de 256 MB para uma lista "
         "(CONSULTA_IMPORT_MAX_LIST_MB); divida a lista ou aumente o limite; nada foi alterado; veja "
         "recusados/<stamp>-esparso.txt.",
         "recusados"},
        {"UTF-8 beside windows-1252", "misto.csv",
         kHeader + "2000000000015;CAF\xC3\x89;12,90\r\n2000000000022;A\xC7\xDA"
                   "CAR;4,49\r\n",
         nullptr, std::size_t(256) << 20,
         "Recusado misto.csv: linha 3: o arquivo mistura texto em UTF-8 com bytes que não são UTF-8 (como os "
         "do "
         "windows-1252), e não pode ser lido de um só jeito sem trocar letras: salve a lista de novo como "
         "CSV "
         "UTF-8; nada foi alterado; veja recusados/<stamp>-misto.txt.",
         "recusados"},
        {"bytes invalid in UTF-8 alone: windows-1252", "planilha.csv",
         kHeader + "2000000000015;CAF\xC9;12,90\r\n2000000000022;LEITE;4,99\r\n", nullptr,
         std::size_t(256) << 20, "Importado planilha.csv: 2 produtos, 0 novos, 1 alterado, 0 excluídos.",
         "processados"},
        {"NUL in each field", "nul.csv",
         kHeader + std::string("2000000000015;SAL\0MARCA;1\r\n20\0"
                               "01;X;1\r\n2000000000022;X;1\0"
                               "2\r\n"sv),
         nullptr, std::size_t(256) << 20,
         "Recusado nul.csv: linha 2: descrição \"SAL\\x00MARCA\" tem um caractere de controle (\\x00), que o "
         "arquivo de produtos não guarda: apague-o na planilha e salve de novo; nada foi alterado (e mais 2 "
         "linhas recusadas); veja recusados/<stamp>-nul.txt.",
         "recusados"},
        {"a C0 control", "controle.csv", kHeader + "2000000000015;CAFE\x1B;1\r\n2000000000022;LEITE;4,99\r\n",
         nullptr, std::size_t(256) << 20,
         "Recusado controle.csv: linha 2: descrição \"CAFE\\x1B\" tem um caractere de controle (\\x1B), que "
         "o "
         "arquivo de produtos não guarda: apague-o na planilha e salve de novo; nada foi alterado; veja "
         "recusados/<stamp>-controle.txt.",
         "recusados"},
        {"a name with a line break", "a\nImportado b.csv",
         kHeader + "2000000000015;CAFE;13,90\r\n2000000000022;LEITE;4,99\r\n", nullptr,
         std::size_t(256) << 20,
         "Importado a\\x0AImportado b.csv: 2 produtos, 0 novos, 1 alterado, 0 excluídos.", "processados"},
        {"a 255-byte name keeps its report", longName,
         kHeader + "2000000000015;CAFE;12,90\r\n2000000000022;LEITE;\r\n", nullptr, std::size_t(256) << 20,
         "Importado " + longName +
             ": 2 produtos, 0 novos, 1 alterado, 0 excluídos; 1 aviso em processados/<stamp>-" +
             std::string(235, 'p') + ".txt.",
         "processados"},
        {"a symbolic link", "link.csv", "",
         [](const std::string& path) { fs::create_symlink("/etc/passwd", path); }, std::size_t(256) << 20,
         "Recusado link.csv: não é um arquivo comum, é um link simbólico: grave a lista como arquivo na "
         "pasta (de "
         "preferência com outro nome, e depois renomeie); nada foi alterado; veja "
         "recusados/<stamp>-link.txt.",
         "recusados"},
        {"a pipe, which is never opened to wait on", "pipe.csv", "",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, std::size_t(256) << 20,
         "Recusado pipe.csv: não é um arquivo comum, é um pipe (FIFO): grave a lista como arquivo na pasta "
         "(de "
         "preferência com outro nome, e depois renomeie); nada foi alterado; veja "
         "recusados/<stamp>-pipe.txt.",
         "recusados"},
    };
    Authors authors;
    table_.setChangeListener(&authors);
    for (const DroppedFile& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(importar());
        log_.clearAll();
        authors.authors.clear();
        openShop();
        host::ImportFolder::Limits limits;
        limits.maxListBytes = c.maxListBytes;
        host::ImportFolder folder(table_, activity_, noOperator_, importar(), limits);
        ASSERT_TRUE(folder.start());
        const std::string path = importar() + "/" + c.name;
        if (c.make != nullptr) {
            c.make(path);
        } else {
            std::ofstream(dir_ + "/.part", std::ios::binary) << c.bytes;
            ::usleep(20000);  // the status time must move past the write's
            fs::rename(dir_ + "/.part", path);
        }
        const std::vector<std::string> lines = run(1);
        ASSERT_EQ(lines.size(), 1u);
        // The moved file's time is the one part not known beforehand.
        const std::string expected = c.line;
        const std::size_t at = expected.find("<stamp>");
        if (at == std::string::npos) {
            EXPECT_EQ(lines[0], expected);
        } else {
            ASSERT_GE(lines[0].size(), at + 15);
            EXPECT_EQ(lines[0].substr(0, at) + "<stamp>" + lines[0].substr(at + 15), expected);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        std::size_t moved = 0;
        for (const auto& entry : fs::directory_iterator(importar() + "/" + c.movedTo)) {
            moved += entry.path().extension() != ".txt";
        }
        EXPECT_EQ(moved, 1u);
        // The record names the list as the log does.
        EXPECT_EQ(!authors.authors.empty(), c.line.find(" 1 alterado,") != std::string::npos) << c.line;
        for (const std::string& author : authors.authors) {
            EXPECT_TRUE(c.line.find("Importado " + author + ":") == 0) << author;
        }
    }
    table_.setChangeListener(nullptr);
}

// A list the process has no memory for is refused like any other, so it is moved away and
// never read again at the next start; the folder goes on with the next list.
TEST_F(ImportFolderTest, AListWithoutMemoryToReadItIsRefusedAndTheNextTaken) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not run under an address-space limit";
#endif
    openShop();
    host::ImportFolder folder(table_, activity_, noOperator_, importar(), {});
    ASSERT_TRUE(folder.start());
    std::string big = kShop;
    big.resize(std::size_t(96) << 20, '\n');
    std::ofstream(dir_ + "/.part", std::ios::binary) << big;
    big = std::string();
    ::usleep(20000);
    // Room for what runs now and little more: the list's bytes do not fit.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = used + (rlim_t(48) << 20);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    fs::rename(dir_ + "/.part", importar() + "/a-grande.csv");
    std::vector<std::string> lines = run(1);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines[0].starts_with("Recusado a-grande.csv: não há memória para ler a lista: divida-a em "
                             "listas menores ou libere memória no servidor; nada foi alterado"))
        << lines[0];
    std::ofstream(dir_ + "/.part", std::ios::binary) << kHeader + "2000000000015;CAFE;13,90\r\n";
    ::usleep(20000);
    fs::rename(dir_ + "/.part", importar() + "/alteracoes.csv");
    lines = run(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Importado alteracoes.csv: 1 produto, 0 novos, 1 alterado, 0 excluídos.");
}

// A list left from before the start settles while a later name is renamed in at once: the
// later one waits, so the newer prices are the ones that stay.
TEST_F(ImportFolderTest, ListsApplyInNameOrderWhenTheEarlierOneIsStillSettling) {
    openShop();
    fs::create_directories(importar());
    std::ofstream(importar() + "/alteracoes-1-a.csv", std::ios::binary)
        << kHeader + "2000000000015;CAFE;7,01\r\n";
    host::ImportFolder folder(table_, activity_, noOperator_, importar(), {});
    ASSERT_TRUE(folder.start());
    std::ofstream(dir_ + "/.part", std::ios::binary) << kHeader + "2000000000015;CAFE;8,01\r\n";
    ::usleep(20000);
    fs::rename(dir_ + "/.part", importar() + "/alteracoes-1-b.csv");
    const std::vector<std::string> lines = run(2);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Importado alteracoes-1-a.csv: 1 produto, 0 novos, 1 alterado, 0 excluídos.",
                         "Importado alteracoes-1-b.csv: 1 produto, 0 novos, 1 alterado, 0 excluídos."}));
    EXPECT_EQ(table_.recordValues(0).price, std::optional<double>(8.01));
}

// A run killed while it read a list (the kernel's answer to a machine out of memory) leaves
// its mark: the next start refuses that list rather than end the same way, and goes on.
TEST_F(ImportFolderTest, AListWhoseReadEndedTheLastRunIsRefusedAtTheNextStart) {
    openShop();
    {
        host::ImportFolder first(table_, activity_, noOperator_, importar(), {});
        ASSERT_TRUE(first.start());  // makes the folder
    }
    std::ofstream(importar() + "/produtos.csv", std::ios::binary) << kShop;
    std::ofstream(importar() + "/" + catalogue::csv::ListFolder::kReadingMark) << "produtos.csv";
    std::ofstream(importar() + "/tabela.csv", std::ios::binary)
        << kHeader + "2000000000015;CAFE;13,90\r\n2000000000022;LEITE;4,99\r\n";
    host::ImportFolder folder(table_, activity_, noOperator_, importar(), {});
    ASSERT_TRUE(folder.start());
    const std::vector<std::string> lines = run(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        lines[0].starts_with("Recusado produtos.csv: o programa terminou enquanto lia esta lista (talvez "
                             "por falta de memória), e a recusa para não terminar de novo: "))
        << lines[0];
    EXPECT_EQ(lines[1], "Importado tabela.csv: 2 produtos, 0 novos, 1 alterado, 0 excluídos.");
    EXPECT_FALSE(fs::exists(importar() + "/" + catalogue::csv::ListFolder::kReadingMark));
}

// The folder keeps the last lists' outcomes for the web console, each text within its bound
// however long the row it quotes: the oldest goes when one more comes.
TEST_F(ImportFolderTest, TheLastListsOutcomesAreKeptWithinTheirBounds) {
    openShop();
    fs::create_directories(importar());
    const std::size_t lists = host::ImportFolder::kOutcomesKept + 1;
    std::string longPrice;
    for (int letter = 0; letter < 700; ++letter) {
        longPrice += "\u00E9";
    }
    for (std::size_t list = 0; list < lists; ++list) {
        const std::string number = (list < 10 ? "0" : "") + std::to_string(list);
        const std::string price = list % 2 == 1 ? longPrice : std::to_string(list + 1) + ",00";
        std::ofstream(importar() + "/alteracoes-" + number + ".csv", std::ios::binary)
            << kHeader + "2000000000015;CAFE;" + price + "\r\n";
    }
    host::ImportFolder folder(table_, activity_, noOperator_, importar(), {});
    ASSERT_TRUE(folder.start());
    ASSERT_EQ(run(lists).size(), lists);
    const auto& outcomes = folder.recentOutcomes();
    ASSERT_EQ(outcomes.size(), host::ImportFolder::kOutcomesKept);
    const host::ListOutcome& refused = outcomes.front();
    EXPECT_EQ(refused.fileName, "alteracoes-01.csv");
    EXPECT_FALSE(refused.applied);
    EXPECT_TRUE(refused.reason.starts_with("linha 2: ")) << refused.reason;
    EXPECT_TRUE(refused.reason.ends_with("\u2026")) << refused.reason.size();
    EXPECT_LE(refused.reason.size(), host::ListOutcome::kMostTextBytes + 3);
    EXPECT_TRUE(common::utf8::isValid(refused.reason));
    ASSERT_EQ(refused.refusals.size(), 1U);
    EXPECT_EQ(refused.refusals[0].line, 2U);
    EXPECT_TRUE(refused.reportPath.starts_with("recusados/")) << refused.reportPath;
    const host::ListOutcome& applied = outcomes.back();
    EXPECT_EQ(applied.fileName, "alteracoes-50.csv");
    EXPECT_TRUE(applied.applied);
    EXPECT_EQ(applied.counts.updated, 1U);
    EXPECT_EQ(applied.logLine, "Importado alteracoes-50.csv: 1 produto, 0 novos, 1 alterado, 0 excluídos.");
}

}  // namespace
