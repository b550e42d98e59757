// The change journal: what a run stored comes back over the product file it was read from,
// whatever cut the run short; what cannot be trusted stops the start and changes nothing.
#include "catalogue/ChangeJournal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/ProductTable.h"
#include "tests/catalogue/PacketSamples.h"
#include "tests/catalogue/ScratchFolderTest.h"

namespace consulta::testing {
namespace {

using catalogue::ChangeJournal;
using catalogue::JournalError;
using catalogue::ProductData;
using catalogue::ProductField;
using catalogue::ProductTable;
using catalogue::VersionValues;

constexpr std::uint64_t kFileHash = 0x1234;

class ChangeJournalTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        path_ = dir_ + "/DBProdutos.diario";
    }

    ChangeJournal::Base baseOf(const ProductData& data) const {
        return ChangeJournal::baseOf(data, false, kFileHash);
    }

    // A run over `start`: the journal opened over it and the table told to feed it.
    struct Run {
        ProductTable table;
        std::optional<ChangeJournal> journal;
    };
    void begin(Run& run, ProductData start) {
        ChangeJournal::Replay replay;
        const ChangeJournal::Base base = baseOf(start);
        run.journal.emplace(ChangeJournal::open(path_, start, base, replay));
        run.table.open(std::move(start));
        run.table.setStoredChangeSink(&*run.journal);
    }

    // The operator's three kinds of change and a list's three, in one run.
    static void changeEverything(Run& run) {
        ProductTable& t = run.table;
        t.moveTo(1);
        t.edit();
        t.setFieldText(ProductField::Price, u"7.5");
        t.post();
        t.append();
        t.setFieldText(ProductField::Barcode, u"999");
        t.setFieldText(ProductField::Description, u"NOVO");
        t.post();
        t.first();
        t.remove();
        run.journal->makeDurable();
        run.journal->openGroup(u"lista.csv");
        t.setChangeAuthor(u"lista.csv");
        t.replaceRecord(0, VersionValues{0, "111", std::nullopt, 1.25});
        const VersionValues added[] = {{0, "222", "DOIS", 2.0}, {0, std::nullopt, "", std::nullopt}};
        t.appendRecords(added);
        const std::size_t rows[] = {1};
        t.removeRows(rows);
        t.setChangeAuthor(std::u16string(catalogue::kOperatorAuthor));
        run.journal->closeGroup();
    }

    ProductData replayed(ProductData start, ChangeJournal::Replay& replay) {
        const ChangeJournal::Base base = baseOf(start);
        ChangeJournal::open(path_, start, base, replay);
        return start;
    }

    std::string bytes() const { return samples::readFile(path_); }
    void write(const std::string& content) const { std::ofstream(path_, std::ios::binary) << content; }

    std::string path_;
};

ProductData sample() {
    return samples::everyRule();
}

TEST_F(ChangeJournalTest, EveryKindOfChangeComesBackOverTheFileItWasReadFrom) {
    for (const bool extras : {false, true}) {
        SCOPED_TRACE(extras ? "with another program's fields" : "the table's own fields");
        std::filesystem::remove(path_);
        const ProductData start = extras ? samples::withExtraFields() : sample();
        Run run;
        begin(run, start);
        changeEverything(run);
        EXPECT_EQ(run.journal->changeCount(), 7U);
        ChangeJournal::Replay replay;
        const ProductData back = replayed(start, replay);
        EXPECT_EQ(replay.replayed, 7U);
        EXPECT_TRUE(replay.unsaved());
        EXPECT_TRUE(back == run.table.storedData());
    }
}

// A product's offer travels with its version: set by the operator, kept through an edit,
// brought by a list, cleared; all of it back over the file, as the table stored it.
TEST_F(ChangeJournalTest, OffersComeBackWithTheirVersions) {
    const ProductData start = sample();
    Run run;
    begin(run, start);
    catalogue::ProductOffer offer;
    offer.promotionalPrice = 990;
    offer.promotionStart = catalogue::dayOf(2027, 1, 3);
    offer.promotionEnd = catalogue::dayOf(2027, 1, 5);
    offer.unit = catalogue::MeasureUnit::Gram;
    offer.quantity = 500'000;
    offer.soldByWeight = false;
    run.table.replaceOffer(0, offer);
    run.table.first();
    run.table.edit();
    run.table.setFieldText(ProductField::Description, u"CAFE NOVO");
    run.table.post();
    const VersionValues added[] = {{0, "4001", "QUEIJO KG", 39.9}};
    catalogue::ProductOffer cheese;
    cheese.soldByWeight = true;
    const catalogue::ProductOffer offers[] = {cheese};
    run.table.appendRecords(added, offers);
    run.table.replaceOffer(0, catalogue::ProductOffer{});
    run.journal->makeDurable();
    ChangeJournal::Replay replay;
    const ProductData back = replayed(start, replay);
    EXPECT_EQ(replay.replayed, 4U);
    EXPECT_FALSE(back.offers.empty());
    EXPECT_TRUE(back == run.table.storedData());
}

TEST_F(ChangeJournalTest, OnlyChangesOutsideAListAskForASyncAtTheEventsEnd) {
    Run run;
    begin(run, sample());
    run.journal->openGroup(u"lista.csv");
    run.table.setChangeAuthor(u"lista.csv");
    run.table.replaceRecord(0, VersionValues{0, "111", std::nullopt, 1.25});
    run.journal->afterEvent();
    EXPECT_EQ(run.journal->syncCount(), 0U);
    EXPECT_TRUE(run.journal->hasUnsynced());
    // The operator's, and someone else's (the web console's), each during the list.
    run.table.setChangeAuthor(std::u16string(catalogue::kOperatorAuthor));
    run.table.replaceRecord(0, VersionValues{0, "112", std::nullopt, 1.25});
    run.table.setChangeAuthor(u"web:ana");
    run.table.replaceRecord(0, VersionValues{0, "113", std::nullopt, 1.25});
    run.journal->afterEvent();
    EXPECT_EQ(run.journal->syncCount(), 1U);  // two changes, one sync
    EXPECT_FALSE(run.journal->hasUnsynced());
    run.journal->afterEvent();
    EXPECT_EQ(run.journal->syncCount(), 1U);
    run.journal->closeGroup();
    EXPECT_EQ(run.journal->syncCount(), 2U);
}

// A cut at every byte of the last entry: the entries before it come back, the torn one is
// dropped and cut from the file, so the run's next entries follow the good ones.
TEST_F(ChangeJournalTest, ATornLastEntryIsDroppedAtEveryCut) {
    Run run;
    begin(run, sample());
    run.table.replaceRecord(0, VersionValues{0, "111", "UM", 1.25});
    run.journal->makeDurable();
    const std::string good = bytes();
    const ProductData before = run.table.storedData();
    run.table.replaceRecord(0, VersionValues{0, "112", "DOIS", 2.5});
    run.journal->makeDurable();
    const std::string whole = bytes();
    ASSERT_GT(whole.size(), good.size());
    for (std::size_t cut = good.size() + 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut));
        write(whole.substr(0, cut));
        ChangeJournal::Replay replay;
        const ProductData back = replayed(sample(), replay);
        EXPECT_EQ(replay.replayed, 1U);
        EXPECT_EQ(replay.tornBytes, cut - good.size());
        EXPECT_TRUE(back == before);
        EXPECT_EQ(bytes(), good);
    }
    // Zeros where a cut left the file longer than what was written.
    write(good + std::string(40, '\0'));
    ChangeJournal::Replay replay;
    EXPECT_TRUE(replayed(sample(), replay) == before);
    EXPECT_EQ(replay.tornBytes, 40U);
}

TEST_F(ChangeJournalTest, DamageBeforeTheLastEntryStopsTheStartAndChangesNothing) {
    Run run;
    begin(run, sample());
    for (const char* barcode : {"1", "2", "3"}) {
        run.table.replaceRecord(0, VersionValues{0, barcode, "X", 1.0});
    }
    run.journal->makeDurable();
    const std::string whole = bytes();
    // A byte of the second entry's values, and its length.
    auto next = [&](std::size_t frame) {
        const auto length = static_cast<unsigned char>(whole[frame]) |
                            static_cast<std::size_t>(static_cast<unsigned char>(whole[frame + 1])) << 8U;
        return frame + 12 + length;
    };
    const std::size_t secondChange = next(next(0));
    for (const std::size_t at : {secondChange + 20, secondChange + 1}) {
        SCOPED_TRACE("byte " + std::to_string(at));
        std::string damaged = whole;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
        write(damaged);
        ProductData data = sample();
        const ChangeJournal::Base base = baseOf(data);
        ChangeJournal::Replay replay;
        try {
            ChangeJournal::open(path_, data, base, replay);
            ADD_FAILURE() << "a damaged journal was replayed";
        } catch (const JournalError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("\"" + path_ + "\" está danificado no byte " + std::to_string(secondChange)),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("nada foi alterado"), std::string::npos);
        }
        EXPECT_EQ(bytes(), damaged);
    }
}

// The product file was saved and the run ended before the journal was emptied: what the file
// holds is not applied twice, and the rest is.
TEST_F(ChangeJournalTest, ChangesTheFileAlreadyHoldsAreNotAppliedTwice) {
    Run run;
    begin(run, sample());
    run.table.replaceRecord(0, VersionValues{0, "1", "X", 1.0});
    run.table.replaceRecord(1, VersionValues{0, "2", "Y", 2.0});
    const ProductData savedAt = run.table.storedData();
    run.table.removeRows(std::vector<std::size_t>{0});
    run.journal->makeDurable();
    ChangeJournal::Replay replay;
    ProductData data = savedAt;
    ChangeJournal::open(path_, data, ChangeJournal::baseOf(savedAt, false, kFileHash + 1), replay);
    EXPECT_EQ(replay.alreadySaved, 2U);
    EXPECT_EQ(replay.replayed, 1U);
    EXPECT_TRUE(data == run.table.storedData());
    // Rewritten over the file it now goes with.
    ChangeJournal::Replay again;
    ProductData second = savedAt;
    ChangeJournal::open(path_, second, ChangeJournal::baseOf(savedAt, false, kFileHash + 1), again);
    EXPECT_EQ(again.alreadySaved, 0U);
    EXPECT_EQ(again.replayed, 1U);
    EXPECT_TRUE(second == run.table.storedData());
}

TEST_F(ChangeJournalTest, AJournalOfAnotherFileStopsTheStart) {
    Run run;
    begin(run, sample());
    run.table.replaceRecord(0, VersionValues{0, "1", "X", 1.0});
    run.journal->makeDurable();
    const std::string whole = bytes();
    ProductData other = samples::withExtraFields();
    ChangeJournal::Replay replay;
    EXPECT_THROW(ChangeJournal::open(path_, other, ChangeJournal::baseOf(other, false, 99), replay),
                 JournalError);
    EXPECT_EQ(bytes(), whole);
    // An empty journal goes with any file.
    run.journal->rebase(baseOf(run.table.storedData()), run.journal->mark());
    EXPECT_NO_THROW(ChangeJournal::open(path_, other, ChangeJournal::baseOf(other, false, 99), replay));
}

TEST_F(ChangeJournalTest, AListCutShortComesBackNotAtAllUnlessTheOperatorChangedSomethingAfter) {
    for (const bool operatorAfter : {false, true}) {
        SCOPED_TRACE(operatorAfter ? "an operator's post after part of the list" : "the list alone");
        std::filesystem::remove(path_);
        Run run;
        begin(run, sample());
        run.table.replaceRecord(0, VersionValues{0, "0", "ANTES", 1.0});
        run.journal->makeDurable();
        const ProductData beforeList = run.table.storedData();
        run.journal->openGroup(u"lista.csv");
        run.table.setChangeAuthor(u"lista.csv");
        run.table.replaceRecord(1, VersionValues{0, "1", "LISTA", 1.0});
        run.table.replaceRecord(2, VersionValues{0, "2", "LISTA", 1.0});
        run.table.setChangeAuthor(std::u16string(catalogue::kOperatorAuthor));
        if (operatorAfter) {
            run.table.replaceRecord(0, VersionValues{0, "0", "OPERADOR", 1.0});
        }
        run.journal->makeDurable();  // the run ends here, the group still open
        ChangeJournal::Replay replay;
        const ProductData back = replayed(sample(), replay);
        if (operatorAfter) {
            EXPECT_EQ(replay.cutGroupChanges, 0U);
            EXPECT_TRUE(back == run.table.storedData());
        } else {
            EXPECT_EQ(replay.cutGroupChanges, 2U);
            EXPECT_TRUE(back == beforeList);
        }
    }
}

TEST_F(ChangeJournalTest, CompactionKeepsOnlyTheChangesAfterTheSnapshot) {
    Run run;
    begin(run, sample());
    run.table.replaceRecord(0, VersionValues{0, "1", "X", 1.0});
    const ProductData snapshot = run.table.storedData();
    const ChangeJournal::Mark mark = run.journal->mark();
    run.table.replaceRecord(1, VersionValues{0, "2", "Y", 2.0});  // while the snapshot is saved
    run.journal->rebase(ChangeJournal::baseOf(snapshot, false, 77), mark);
    EXPECT_EQ(run.journal->changeCount(), 1U);
    ChangeJournal::Replay replay;
    ProductData data = snapshot;
    ChangeJournal::open(path_, data, ChangeJournal::baseOf(snapshot, false, 77), replay);
    EXPECT_EQ(replay.replayed, 1U);
    EXPECT_TRUE(data == run.table.storedData());
}

}  // namespace
}  // namespace consulta::testing
