// A run's hold on the product file, in this process: what the shop's record holds of a list's
// changes, run after run, when a run ends before the list's changes are durable.
#include "host/ProductSession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/XmlPacketWriter.h"
#include "tests/catalogue/ScratchFolderTest.h"
#include "tests/support/RegionalFixtures.h"
#include "tests/support/TestCoreApplication.h"

using namespace consulta;
namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kList = u"alteracoes-1.csv";

class ProductSessionTest : public consulta::testing::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        path_ = dir_ + "/DBProdutos.xml";
        catalogue::ProductData data;
        data.append({4, "2000000000015", "CAFE", 12.9});
        data.append({4, "2000000000022", "LEITE", 4.99});
        data.append({4, "2000000000039", "PAO", 0.5});
        data.changeLog = {{1, 0, 4}, {2, 0, 4}, {3, 0, 4}};
        std::ofstream(path_, std::ios::binary) << catalogue::xmlpacket::write(data);
    }

    std::unique_ptr<host::ProductSession> openSession() {
        auto session = std::make_unique<host::ProductSession>(catalogue::ProductFile(path_),
                                                              std::span<const unsigned char>{});
        EXPECT_TRUE(session->claim());
        session->open(consulta::testing::brazilianSettings());
        session->setNoticeSink([](const QString&) {});
        return session;
    }

    // What a list does to the table: each row's price raised by one, made as the list.
    static void applyList(host::ProductSession& session, std::size_t rows) {
        catalogue::ProductTable& table = session.table();
        session.beginList(std::u16string(kList));
        table.setChangeAuthor(std::u16string(kList));
        for (std::size_t row = 0; row < rows; ++row) {
            catalogue::VersionValues values = table.recordValues(row);
            values.price = *values.price + 1;
            table.replaceRecord(row, values);
        }
        table.setChangeAuthor(std::u16string(catalogue::kOperatorAuthor));
    }

    // The record's lines, of every day file, that hold `text` (and `more`).
    std::vector<std::string> recordLinesWith(const std::string& text, const std::string& more = {}) const {
        std::vector<std::string> found;
        for (const auto& day : fs::directory_iterator(dir_ + "/registro")) {
            std::ifstream in(day.path());
            for (std::string line; std::getline(in, line);) {
                if (line.find(text) != std::string::npos && line.find(more) != std::string::npos) {
                    found.push_back(line);
                }
            }
        }
        return found;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    consulta::testing::TestCoreApplication app_;
    std::string path_;
};

// A run ends (killed) in the middle of a list, after the record's writer had its second: none
// of the list's lines are in the record, the operator's change made meanwhile is. The next run
// takes the list again, and each of its changes is recorded once.
TEST_F(ProductSessionTest, AListCutShortByAKillIsRecordedOnceWhenTakenAgain) {
    {
        auto killed = openSession();
        applyList(*killed, 2);
        catalogue::ProductTable& table = killed->table();
        table.moveTo(2);
        table.edit();
        table.setFieldText(catalogue::ProductField::Price, u"0,75");
        table.post();
        killed->makeDurable();
        killed->record().writer().flush();
        EXPECT_EQ(killed->record().heldLines(), 2U);
        EXPECT_TRUE(recordLinesWith(";alteracoes-1.csv").empty());
        EXPECT_EQ(recordLinesWith(";operador").size(), 1U);
        // Dropped without its end: no save, no end of the list, as a kill leaves it.
    }
    EXPECT_TRUE(recordLinesWith(";alteracoes-1.csv").empty());
    {
        auto again = openSession();
        applyList(*again, 2);
        again->endList();
        EXPECT_EQ(again->record().heldLines(), 0U);
        again->closeAndSave();
    }
    EXPECT_EQ(recordLinesWith(";fim sem gravar;").size(), 1U);
    EXPECT_EQ(recordLinesWith(";2000000000015;", ";alteracoes-1.csv").size(), 1U);
    EXPECT_EQ(recordLinesWith(";2000000000022;", ";alteracoes-1.csv").size(), 1U);
    EXPECT_EQ(recordLinesWith(";alteracoes-1.csv").size(), 2U);
    EXPECT_EQ(recordLinesWith(";operador").size(), 1U);
}

// A run that ends cleanly in the middle of a list saves what it changed: those changes are
// recorded then, and the list taken again at the next start changes (and records) the rest.
TEST_F(ProductSessionTest, AListCutShortByASavedEndIsRecordedOnce) {
    {
        auto ended = openSession();
        applyList(*ended, 1);
        ended->closeAndSave();
    }
    EXPECT_EQ(recordLinesWith(";alteracoes-1.csv").size(), 1U);
    {
        auto again = openSession();
        catalogue::ProductTable& table = again->table();
        again->beginList(std::u16string(kList));
        table.setChangeAuthor(std::u16string(kList));
        catalogue::VersionValues values = table.recordValues(1);
        values.price = 5.99;
        table.replaceRecord(1, values);
        again->endList();
        again->closeAndSave();
    }
    EXPECT_EQ(recordLinesWith(";alteracoes-1.csv").size(), 2U);
    EXPECT_EQ(recordLinesWith(";fim sem gravar;").size(), 0U);
}

// Past its bound the journal compacts by itself at the end of the event that crossed it: the
// product file then holds the changes and the journal only its base. Below it, nothing is saved.
TEST_F(ProductSessionTest, TheJournalCompactsByItselfPastItsBound) {
    const std::string before = readFile(path_);
    auto session = openSession();
    QStringList notices;
    session->setNoticeSink([&notices](const QString& line) { notices << line; });
    session->setCompactionBound(2048);
    catalogue::ProductTable& table = session->table();
    const std::string journalPath = dir_ + "/DBProdutos.diario";
    auto post = [&](const std::u16string& price) {
        table.moveTo(0);
        table.edit();
        table.setFieldText(catalogue::ProductField::Price, price);
        table.post();
        QCoreApplication::processEvents();  // the end of the event that made the change
    };
    post(u"1,01");
    ASSERT_NE(session->journal(), nullptr);
    const std::uint64_t onePost = session->journal()->sizeInBytes();
    EXPECT_FALSE(session->compacting());
    EXPECT_EQ(readFile(path_), before);
    int posts = 1;
    for (; notices.isEmpty() && posts < 200; ++posts) {
        post(u"1," + std::u16string(1, static_cast<char16_t>(u'0' + posts % 10)) + u"5");
        for (int turn = 0; turn < 2000 && session->compacting(); ++turn) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
        }
    }
    ASSERT_EQ(notices.size(), 1) << "no compaction after " << posts << " posts";
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Diário de alterações compactado: ")))
        << notices[0].toStdString();
    // It came once the journal had grown past the bound, not before.
    EXPECT_GE(static_cast<std::uint64_t>(posts) * onePost, 2048U - onePost);
    EXPECT_LT(fs::file_size(journalPath), onePost);
    EXPECT_EQ(session->journal()->changeCount(), 0U);
    EXPECT_NE(readFile(path_), before);
    const catalogue::ProductData saved = catalogue::ProductFile(path_).load({});
    EXPECT_EQ(saved.version(saved.versions.size() - 1).price, table.recordValues(0).price);
    session->closeAndSave();
}

}  // namespace
