#include "catalogue/ProductTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/Errors.h"
#include "tests/catalogue/PacketSamples.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/RegionalFixtures.h"
#include "tests/support/VersionList.h"

using namespace consulta::catalogue;
using consulta::common::ConversionError;
using namespace consulta::testing;

namespace {

using Bar = std::optional<std::string>;

// A nullopt argument makes a blank field, which is not the same as an empty text; several tests
// depend on that difference. The default state carries the insert flag, so packet() gives such a
// version a log entry.
Version product(Bar barcode, std::optional<std::string> description = "P", std::optional<double> price = 1.0,
                std::uint8_t state = rowstate::kInserted) {
    return Version{state, std::move(barcode), std::move(description), price};
}

// Versions as loaded, each with its insert entry in the log as a real packet has.
ProductData packet(const std::vector<Version>& versions) {
    ProductData data;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // Only versions with the insert flag get an entry, which lets a test model a record
        // unknown to the log. Record numbers in the log start at 1, so the version at index 0 is
        // logged as record 1.
        if (versions[i].rowState & rowstate::kInserted) {
            data.changeLog.push_back({static_cast<std::uint32_t>(i + 1), 0, changekind::kInsert});
        }
    }
    setVersions(data, versions);
    return data;
}

// Lists the state of each stored version in storage order, superseded and deleted ones included,
// so the result can be longer than the number of visible rows.
std::vector<std::uint8_t> states(const ProductData& data) {
    std::vector<std::uint8_t> out;
    for (const auto& v : data.versions) {
        out.push_back(v.rowState());
    }
    return out;
}

// Reads the visible rows in their current order through displayText, so a pending insert or edit
// shows up here before it is posted.
std::vector<std::u16string> column(const ProductTable& t, ProductField field) {
    std::vector<std::u16string> out;
    for (std::size_t r = 0; r < t.rowCount(); ++r) {
        out.push_back(t.displayText(r, field));
    }
    return out;
}

// Turns each notification into a string, with the row appended where there is one, so that a test
// can compare kind, row and order in a single assertion. Events pile up from the moment the
// observer is added; tests clear the list before the step they want to look at.
class Recorder : public ProductTableObserver {
public:
    std::vector<std::string> events;
    void rowAboutToBeInserted(std::size_t r) override { add("aboutToInsert", r); }
    void rowInserted(std::size_t r) override { add("inserted", r); }
    void rowAboutToBeRemoved(std::size_t r) override { add("aboutToRemove", r); }
    void rowRemoved(std::size_t r) override { add("removed", r); }
    void rowChanged(std::size_t r) override { add("changed", r); }
    void aboutToReset() override { events.push_back("aboutToReset"); }
    void reset() override { events.push_back("reset"); }
    void cursorChanged() override { events.push_back("cursor"); }
    void recordFound(std::size_t r) override { add("found", r); }
    void textsChanged() override { events.push_back("texts"); }

private:
    void add(const char* what, std::size_t r) {
        events.push_back(std::string(what) + " " + std::to_string(r));
    }
};

// Far longer than the 13 characters a typed barcode may have, so it can only come from loaded
// data.
const std::string k50(50, '7');

}  // namespace

// --- Find ---------------------------------------------------------------------------------------

TEST(ProductTableFindTest, ExactWholeTextCaseSensitiveFirstWins) {
    ProductTable t;
    // The rows expected in the cases are positions in this list. The two "dup" records are at 3
    // and 4, the blank barcode is at 5 and the empty one at 6.
    t.open(
        packet({product("7891000100103"), product("ABC"), product("AB*"), product("dup", "first"),
                product("dup", "second"), product(std::nullopt), product(""), product(k50), product(" lead"),
                product("123456789012345678"), product("123456789012345679"), product("quote'\"")}));
    const std::pair<std::u16string, std::optional<std::size_t>> cases[] = {
        {u"7891000100103", 0},
        {u"789100010010", std::nullopt},  // a prefix
        {u"7891000100103 ", std::nullopt},
        {u"ABC", 1},
        {u"abc", std::nullopt},
        {u"AB*", 2},
        {u"A*", std::nullopt},  // no wildcard
        {u"AB", std::nullopt},
        {u"dup", 3},
        {u"", 6},  // only the empty barcode, never the blank one
        {std::u16string(50, u'7'), 7},
        {std::u16string(13, u'7'), std::nullopt},
        {u" lead", 8},
        {u"lead", std::nullopt},
        {u"123456789012345679", 10},  // long texts sharing their first 15 characters
        {u"12345678901234567", std::nullopt},
        {u"quote'\"", 11},
    };
    for (const auto& [key, row] : cases) {
        // Every search starts from row 4, which no case expects as its result. A hit must
        // therefore move the cursor, and a miss must leave it on 4; with a start on an expected
        // row, a find that never moved could pass.
        t.moveTo(4);
        ASSERT_EQ(t.find(key), row.has_value()) << std::string(key.begin(), key.end());
        ASSERT_EQ(t.currentRow(), row.value_or(4)) << std::string(key.begin(), key.end());
    }
    // Both "dup" records match the key, so the description is what proves that the first one was
    // taken.
    t.find(u"dup");
    ASSERT_EQ(t.descriptionText(), u"first");
}

TEST(ProductTableFindTest, BarcodesOfEveryLengthAreFoundByTheirWholeText) {
    // Each barcode differs from its neighbour of the same length in one byte only, first or
    // last; the find must tell them apart whatever the length.
    std::vector<Version> versions;
    std::vector<std::string> barcodes;
    // Length 3 gives "ABC", "AB9" and "0BC"; length 1 gives "A", "9" and "0". A comparison that
    // skipped the first or the last byte would mix up such neighbours.
    for (std::size_t length = 1; length <= 20; ++length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text.push_back(static_cast<char>('A' + i));
        }
        std::string lastChanged = text;
        lastChanged.back() = '9';
        std::string firstChanged = text;
        firstChanged.front() = '0';
        for (const std::string& barcode : {text, lastChanged, firstChanged}) {
            // The check below takes a barcode's index as its expected row. That holds only if both
            // lists grow together and no barcode occurs twice, because a find stops at the first
            // match.
            if (std::find(barcodes.begin(), barcodes.end(), barcode) == barcodes.end()) {
                barcodes.push_back(barcode);
                versions.push_back(product(barcode));
            }
        }
    }
    ProductTable t;
    t.open(packet(versions));
    for (std::size_t row = 0; row < barcodes.size(); ++row) {
        const std::u16string key(barcodes[row].begin(), barcodes[row].end());
        ASSERT_TRUE(t.find(key)) << barcodes[row];
        ASSERT_EQ(t.currentRow(), row) << barcodes[row];
    }
}

TEST(ProductTableFindTest, BlankBarcodeIsNeverFound) {
    ProductTable t;
    t.open(packet({product("1"), product(std::nullopt)}));
    // The blank barcode of row 1 must not match an empty key, although both would be displayed as
    // an empty text.
    ASSERT_FALSE(t.find(u""));
    t.moveTo(1);
    t.edit();
    t.setFieldText(ProductField::Description, u"no barcode");  // an edit keeps the barcode blank
    t.post();
    ASSERT_FALSE(t.find(u""));
    // The new record goes in before row 1 and its barcode is never written, so it is stored blank
    // as well. It stays current at row 1, since the failed find that follows does not move the
    // cursor.
    t.insert();
    t.setFieldText(ProductField::Description, u"x");
    t.post();
    ASSERT_FALSE(t.find(u""));
    ASSERT_EQ(t.currentRow(), 1u);
}

TEST(ProductTableFindTest, FoundRecordIsCurrentAndMarksClear) {
    ProductTable t;
    Recorder rec;
    t.open(packet({product("1", "UM", 3.5), product("2", "DOIS", 12.9)}));
    t.addObserver(rec);
    ASSERT_TRUE(t.bof());
    // Row 0 is already current after the open, yet the find still clears the beginning mark and
    // sends both events, the found record first and then the cursor.
    ASSERT_TRUE(t.find(u"1"));
    ASSERT_FALSE(t.bof() || t.eof());
    ASSERT_EQ(rec.events, (std::vector<std::string>{"found 0", "cursor"}));
    t.last();
    ASSERT_TRUE(t.eof());
    rec.events.clear();
    ASSERT_FALSE(t.find(u"3"));  // not found: nothing moves, no mark changes
    ASSERT_TRUE(t.eof());
    ASSERT_TRUE(rec.events.empty());
    ASSERT_TRUE(t.find(u"2"));
    // Record "2" is the last row, but the end mark is off: it tells that a move ran to the end,
    // not that the cursor stands on the last row.
    ASSERT_FALSE(t.eof());
    ASSERT_EQ(t.descriptionText(), u"DOIS");
}

// --- Ending a pending edit ----------------------------------------------------------------------

TEST(ProductTablePendingTest, FindPostsAChangedEditAndCancelsAnUnchangedOne) {
    ProductTable t{brazilianSettings()};
    t.open(packet({product("1", "UM"), product("2", "DOIS")}));
    t.moveTo(1);
    t.edit();
    t.setFieldText(ProductField::Description, u"DOIS NOVO");
    // The find first ends the pending edit. This one was changed, so it is posted before the
    // search starts, and the new text stays with the record that is no longer current.
    ASSERT_TRUE(t.find(u"1"));
    ASSERT_EQ(t.state(), TableState::Browse);
    ASSERT_EQ(column(t, ProductField::Description), (std::vector<std::u16string>{u"UM", u"DOIS NOVO"}));
    // The insert entries that came with the packet do not count as changes; only the one post
    // does.
    ASSERT_EQ(t.changeCount(), 1u);

    t.edit();
    ASSERT_FALSE(t.find(u"nothing"));  // unchanged edit: cancelled, stays on the record
    ASSERT_EQ(t.state(), TableState::Browse);
    ASSERT_EQ(t.currentRow(), 0u);
    ASSERT_EQ(t.changeCount(), 1u);
    // Two loaded versions plus the one from the post. The cancelled edit added none.
    ASSERT_EQ(t.storedData().versions.size(), 3u);
}

TEST(ProductTablePendingTest, InsertNeverTypedIntoDisappears) {
    ProductTable t;
    t.open(packet({product("1"), product("2")}));
    t.moveTo(1);
    t.insert();
    ASSERT_EQ(t.rowCount(), 3u);
    // The untouched insert had pushed "2" down to row 2. It is dropped as part of the find, so the
    // match is reported at row 1 in the numbering without it.
    ASSERT_TRUE(t.find(u"2"));
    ASSERT_EQ(t.rowCount(), 2u);
    ASSERT_EQ(t.currentRow(), 1u);
    ASSERT_EQ(t.changeCount(), 0u);
    ASSERT_EQ(t.storedData().versions.size(), 2u);
}

TEST(ProductTablePendingTest, InvalidPriceFailsTheFindAndKeepsTheEdit) {
    ProductTable t{brazilianSettings()};
    t.open(packet({product("1", "UM", 3.5), product("2", "DOIS", 4.0)}));
    t.moveTo(1);
    t.edit();
    t.setFieldText(ProductField::Description, u"typed");
    std::u16string cellText = u"1,2,3";
    // The hook plays the part of a grid cell whose typed text has not reached the record yet. It
    // captures cellText by reference, so the correction made further down is seen at the next
    // flush.
    t.setPendingEditFlush([&] { t.setFieldText(ProductField::Price, cellText); });
    // The conversion error is thrown inside the hook and comes out of find. The edit has to stay
    // open with its other typed values, or the operator would lose them over one bad price.
    ASSERT_EQ(errorMessage<ConversionError>([&] { t.find(u"1"); }),
              "'1,2,3' is not a valid floating point value for field 'Preco'");
    ASSERT_EQ(t.state(), TableState::Edit);
    ASSERT_EQ(t.currentRow(), 1u);  // no search was made
    ASSERT_EQ(t.displayText(1, ProductField::Description), u"typed");
    ASSERT_EQ(t.editText(1, ProductField::Price), u"4,00");  // nothing written
    // Post and moves go through the same hook, so they fail in the same way as long as the cell
    // holds the bad text.
    ASSERT_THROW(t.post(), ConversionError);
    ASSERT_THROW(t.next(), ConversionError);
    ASSERT_EQ(t.changeCount(), 0u);

    cellText = u"5,25";  // the operator corrects the cell
    // The same find now passes: the hook writes 5.25, the edit is posted as a new version at the
    // end of the stored data, and only then is "1" searched for.
    ASSERT_TRUE(t.find(u"1"));
    ASSERT_EQ(t.changeCount(), 1u);
    ASSERT_EQ(t.storedData().versions.back().price(), 5.25);
    ASSERT_EQ(versionsOf(t.storedData()).back().description, "typed");
}

TEST(ProductTablePendingTest, FlushHookRunsBeforePostAndMoves) {
    ProductTable t;
    t.open(packet({product("1"), product("2"), product("3")}));
    int flushes = 0;
    t.setPendingEditFlush([&] {
        ++flushes;
        t.setFieldText(ProductField::Description, u"from cell");
    });
    // Nothing is typed here. The text that gets stored comes from the hook alone, which shows that
    // post asks the hook before it takes the pending values.
    t.edit();
    t.post();
    ASSERT_EQ(t.displayText(0, ProductField::Description), u"from cell");
    t.next();  // browse: the hook is not asked
    ASSERT_EQ(flushes, 1);
    t.edit();
    t.next();  // the hook's write makes the edit changed, so it is posted
    ASSERT_EQ(flushes, 2);
    ASSERT_EQ(t.displayText(1, ProductField::Description), u"from cell");
    ASSERT_EQ(t.currentRow(), 2u);
    ASSERT_EQ(t.changeCount(), 2u);

    // A hook that stores the record itself is not asked again from inside.
    t.setPendingEditFlush([&] {
        // This hook calls post while the find is already flushing. If the nested post asked the
        // hook again, the count would pass 3 or the calls would never end. When the hook returns,
        // the table is no longer in edit and the find goes straight to its search.
        ++flushes;
        t.post();
    });
    t.edit();
    t.find(u"1");
    ASSERT_EQ(flushes, 3);
    // The edit was never typed into, yet the hook's explicit post still counts as a change. That
    // differs from a find or a move, which cancels an unchanged edit.
    ASSERT_EQ(t.changeCount(), 3u);
    ASSERT_EQ(t.currentRow(), 0u);
}

TEST(ProductTablePendingTest, MoveToAcrossAPendingInsertLandsOnTheClickedRecord) {
    ProductTable t;
    t.open(packet({product("a"), product("b"), product("c")}));
    t.moveTo(1);
    t.insert();   // rows: a, new, b, c
    t.moveTo(3);  // the click on "c": the empty insert goes, "c" becomes current
    // The requested row 3 was counted with the pending row in place. Once that row is gone "c" is
    // row 2, so moveTo has to follow the record and not the number.
    ASSERT_EQ(t.rowCount(), 3u);
    ASSERT_EQ(t.displayText(*t.currentRow(), ProductField::Barcode), u"c");

    t.moveTo(1);
    t.insert();
    t.setFieldText(ProductField::Barcode, u"new");
    t.moveTo(3);  // this time it is posted where it stood
    ASSERT_EQ(column(t, ProductField::Barcode), (std::vector<std::u16string>{u"a", u"new", u"b", u"c"}));
    ASSERT_EQ(t.displayText(*t.currentRow(), ProductField::Barcode), u"c");
}

// --- Record operations and the change log -------------------------------------------------------

TEST(ProductTableEditTest, PostsRecordVersionsAndLogEntries) {
    ProductTable t;
    constexpr std::uint8_t kUnlogged = 0;  // a version that came in without a change-log entry
    // The versions are numbered 1 to 3, and only the first two get an insert entry in the log.
    t.open(packet({product("1", "A"), product("2", "B"), product("3", "C", 1.0, kUnlogged)}));
    auto edit = [&](std::size_t row, const std::u16string& text) {
        t.moveTo(row);
        t.edit();
        t.setFieldText(ProductField::Description, text);
        t.post();
    };
    edit(0, u"A2");  // version 4: 1 becomes inserted and superseded, 4 inserted and modified
    edit(0, u"A3");  // version 5: 4 is superseded too, 5 inserted and modified
    edit(2, u"C2");  // version 6 of an unlogged record: 3 superseded, 6 modified only
    // A removal makes the following record current, so the two removals take "1" and then "2"
    // without another move. The insert then stands before "3", the only record left.
    t.moveTo(0);
    t.remove();  // version 5 deleted
    t.remove();  // version 2 deleted
    t.insert();
    t.setFieldText(ProductField::Barcode, u"9");
    t.post();  // version 7

    const ProductData data = t.storedData();
    using namespace rowstate;
    // States are in version order, 1 to 7. Flags add up over a version's life: version 4 came from
    // an insert, was modified and was then superseded, while version 6 lacks the insert flag
    // because the record it continues never had it.
    ASSERT_EQ(states(data),
              (std::vector<std::uint8_t>{kInserted | kSuperseded, kInserted | kDeleted, kSuperseded,
                                         kInserted | kModified | kSuperseded,
                                         kInserted | kModified | kDeleted, kModified, kInserted}));
    using namespace changekind;
    // Each entry holds the version number, the number of the version it replaces (0 if there is
    // none) and the kind. So {5, 4, kModification} says that version 5 took the place of version
    // 4, and the later {5, 0, kDeletion} that version 5 was deleted.
    ASSERT_EQ(data.changeLog, (std::vector<ChangeLogEntry>{{1, 0, kInsert},
                                                           {2, 0, kInsert},
                                                           {4, 1, kModification},
                                                           {5, 4, kModification},
                                                           {6, 3, kModification},
                                                           {5, 0, kDeletion},
                                                           {2, 0, kDeletion},
                                                           {7, 0, kInsert}}));
    // Eight entries in the log less the two that were loaded.
    ASSERT_EQ(t.changeCount(), 6u);
    ASSERT_EQ(column(t, ProductField::Barcode), (std::vector<std::u16string>{u"9", u"3"}));
    ASSERT_EQ(column(t, ProductField::Description), (std::vector<std::u16string>{u"", u"C2"}));
    // The new record's description was never written. It displays as an empty text, and only
    // isBlank tells the two apart.
    ASSERT_TRUE(t.isBlank(0, ProductField::Description));
    // The index here starts at 0, so 3 is version number 4, the first edit of record "1".
    ASSERT_EQ(data.version(3).description, "A2");  // superseded versions keep their values
}

TEST(ProductTableEditTest, EveryVersionKeepsItsTextsWhileManyPostsGrowTheTable) {
    // Texts longer than a slot live in the table's arena, which moves as the posts add to it:
    // every post stores its record's long barcode again.
    auto longBarcode = [](std::size_t i) { return std::string(16, 'B') + std::to_string(i); };
    // "PASS 0 ROW 5 " has 13 characters and gets 7 fill characters. The fill is a letter because
    // trailing spaces would be trimmed on the write. The prefix must stay within 20 characters, or
    // the unsigned subtraction would wrap; the longest one here has 14.
    auto typed = [](std::size_t i, int pass) {
        std::string text = "PASS " + std::to_string(pass) + " ROW " + std::to_string(i) + " ";
        return text + std::string(20 - text.size(), 'x');  // the edit size, all of it kept
    };
    constexpr std::size_t kRows = 60;
    constexpr int kPasses = 5;
    std::vector<Version> loaded;
    for (std::size_t i = 0; i < kRows; ++i) {
        loaded.push_back(product(longBarcode(i), "LOADED " + std::to_string(i)));
    }
    ProductTable t;
    t.open(packet(loaded));
    for (int pass = 0; pass < kPasses; ++pass) {
        for (std::size_t i = 0; i < kRows; ++i) {
            // An edit does not change the order of the rows, so row i is the same record in each
            // pass.
            t.moveTo(i);
            t.edit();
            const std::string text = typed(i, pass);
            t.setFieldText(ProductField::Description, std::u16string(text.begin(), text.end()));
            t.post();
        }
    }
    for (std::size_t i = 0; i < kRows; ++i) {
        const std::string barcode = longBarcode(i);
        // The 17 or 18 characters are more than a typed barcode may have. They survive five posts
        // because each edit writes only the description and carries the barcode over as it was.
        ASSERT_TRUE(t.find(std::u16string(barcode.begin(), barcode.end()))) << barcode;
        ASSERT_EQ(t.currentRow(), i);
        const std::string text = typed(i, kPasses - 1);
        ASSERT_EQ(t.descriptionText(), std::u16string(text.begin(), text.end()));
    }
    const ProductData& data = t.storedData();
    ASSERT_EQ(data.versions.size(), kRows * (kPasses + 1));
    for (int pass = 0; pass < kPasses; ++pass) {  // the superseded versions keep their texts too
        for (std::size_t i = 0; i < kRows; ++i) {
            // Each post appends one version, so pass p of row i is at 60 * (p + 1) + i: pass 0 of
            // row 0 at 60, and pass 4 of row 59 at 359, the last of 360.
            const VersionValues v = data.version(kRows * (pass + 1) + i);
            ASSERT_EQ(v.barcode, longBarcode(i));
            ASSERT_EQ(v.description, typed(i, pass));
        }
    }
}

TEST(ProductTableEditTest, InsertStandsBeforeCurrentAppendAtTheEnd) {
    ProductTable t;
    Recorder rec;
    t.open(packet({product("a"), product("b"), product("c")}));
    t.addObserver(rec);
    t.moveTo(1);
    rec.events.clear();
    t.insert();
    // Observers hear of the row before and after it appears, and of the cursor last. The cursor
    // event is needed although the row number is still 1, since that row is now another record.
    ASSERT_EQ(rec.events, (std::vector<std::string>{"aboutToInsert 1", "inserted 1", "cursor"}));
    ASSERT_EQ(t.state(), TableState::Insert);
    ASSERT_EQ(t.rowCount(), 4u);
    ASSERT_EQ(t.currentRow(), 1u);
    ASSERT_TRUE(t.isBlank(1, ProductField::Barcode) && t.isBlank(1, ProductField::Price));
    t.setFieldText(ProductField::Barcode, u"x");
    ASSERT_EQ(column(t, ProductField::Barcode), (std::vector<std::u16string>{u"a", u"x", u"b", u"c"}));
    t.post();
    ASSERT_EQ(column(t, ProductField::Barcode), (std::vector<std::u16string>{u"a", u"x", u"b", u"c"}));
    ASSERT_EQ(t.currentRow(), 1u);
    ASSERT_TRUE(t.find(u"b"));  // the column the find scans follows the order
    ASSERT_EQ(t.currentRow(), 2u);

    t.moveTo(0);
    rec.events.clear();
    t.append();
    // The new row is 4, the row count before the append, wherever the cursor stood.
    ASSERT_EQ(rec.events, (std::vector<std::string>{"aboutToInsert 4", "inserted 4", "cursor"}));
    ASSERT_EQ(t.currentRow(), 4u);
    rec.events.clear();
    t.cancel();  // the record current before the append is current again
    ASSERT_EQ(rec.events, (std::vector<std::string>{"aboutToRemove 4", "removed 4", "cursor"}));
    ASSERT_EQ(t.currentRow(), 0u);
    ASSERT_EQ(t.rowCount(), 4u);

    t.moveTo(2);
    t.insert();
    t.cancel();
    ASSERT_EQ(t.currentRow(), 2u);
    ASSERT_EQ(t.displayText(2, ProductField::Barcode), u"b");
}

TEST(ProductTableEditTest, CancelDropsAnEdit) {
    ProductTable t;
    t.open(packet({product("a", "A")}));
    t.edit();
    t.setFieldText(ProductField::Description, u"changed");
    ASSERT_TRUE(t.isModified());
    ASSERT_EQ(t.descriptionText(), u"changed");  // the pending values are what is shown
    t.cancel();
    ASSERT_FALSE(t.isModified());
    ASSERT_EQ(t.descriptionText(), u"A");
    ASSERT_EQ(t.changeCount(), 0u);
    // The dropped edit left no version behind; only the loaded one is there.
    ASSERT_EQ(t.storedData().versions.size(), 1u);
}

TEST(ProductTableEditTest, EmptyTable) {
    ProductTable t;
    t.open(ProductData{});
    ASSERT_TRUE(t.bof() && t.eof());
    ASSERT_FALSE(t.currentRow().has_value());
    ASSERT_EQ(errorMessage<DatabaseError>([&] { t.remove(); }),
              "CDSProdutos: Cannot perform this operation on an empty dataset");
    // Moves on an empty table do nothing, whereas the removal above is an error.
    t.next();
    t.prior();
    ASSERT_TRUE(t.bof() && t.eof());
    ASSERT_EQ(t.descriptionText(), u"");
    ASSERT_EQ(t.priceText(), u"");

    t.edit();  // acts as insert
    ASSERT_EQ(t.state(), TableState::Insert);
    ASSERT_EQ(t.rowCount(), 1u);
    t.remove();  // in insert: a cancel
    ASSERT_EQ(t.state(), TableState::Browse);
    ASSERT_EQ(t.rowCount(), 0u);
    ASSERT_TRUE(t.bof() && t.eof());

    t.append();
    t.setFieldText(ProductField::Barcode, u"1");
    t.post();
    ASSERT_EQ(t.rowCount(), 1u);
    // A single record with both marks off: a post clears them, and they are not worked out from
    // the number of rows.
    ASSERT_FALSE(t.bof() || t.eof());
    t.remove();
    ASSERT_TRUE(t.bof() && t.eof());
    // A record inserted and deleted in the same session is not taken out of the stored data. Its
    // one version stays with the insert and delete flags, 4 + 2 = 6, and both operations count as
    // changes.
    ASSERT_EQ(states(t.storedData()), (std::vector<std::uint8_t>{6}));
    ASSERT_EQ(t.changeCount(), 2u);
}

TEST(ProductTableEditTest, DeleteMovesToTheNextOrThePrevious) {
    ProductTable t;
    Recorder rec;
    t.open(packet({product("a", "A"), product("b"), product("c")}));
    t.addObserver(rec);
    t.moveTo(1);
    rec.events.clear();
    t.remove();
    ASSERT_EQ(rec.events, (std::vector<std::string>{"aboutToRemove 1", "removed 1", "cursor"}));
    ASSERT_EQ(t.displayText(*t.currentRow(), ProductField::Barcode), u"c");
    t.remove();  // the last one: the one before becomes current
    ASSERT_EQ(t.displayText(*t.currentRow(), ProductField::Barcode), u"a");

    t.edit();
    t.setFieldText(ProductField::Description, u"dropped");
    t.remove();  // in edit: the edit is dropped and the record as stored is deleted
    ASSERT_EQ(t.rowCount(), 0u);
    const ProductData data = t.storedData();
    constexpr std::uint8_t kDeletedInsert = rowstate::kInserted | rowstate::kDeleted;
    // All three records are gone from the rows but still stored. None is marked superseded, which
    // shows that the dropped edit never became a version.
    ASSERT_EQ(states(data), (std::vector<std::uint8_t>{kDeletedInsert, kDeletedInsert, kDeletedInsert}));
    ASSERT_EQ(data.version(0).description, "A");
    ASSERT_EQ(t.changeCount(), 3u);
}

TEST(ProductTableEditTest, WritesNeedEditOrInsert) {
    ProductTable t;
    t.open(packet({product("a")}));
    ASSERT_EQ(errorMessage<DatabaseError>([&] { t.setFieldText(ProductField::Description, u"x"); }),
              "CDSProdutos: Dataset not in edit or insert mode");
    t.post();  // nothing pending: nothing happens
    t.cancel();
    ASSERT_EQ(t.changeCount(), 0u);
    t.close();
    // A closed table refuses even a find with an error instead of answering "not found".
    ASSERT_THROW(t.first(), DatabaseError);
    ASSERT_THROW(t.find(u"a"), DatabaseError);
}

TEST(ProductTableEditTest, CloseDropsAPendingRecord) {
    ProductTable t;
    Recorder rec;
    t.open(packet({product("a", "A")}));
    t.addObserver(rec);
    t.edit();
    t.setFieldText(ProductField::Description, u"unsaved");
    rec.events.clear();
    t.close();
    ASSERT_EQ(rec.events, (std::vector<std::string>{"aboutToReset", "reset", "cursor"}));
    ASSERT_EQ(t.state(), TableState::Inactive);
    ASSERT_EQ(t.rowCount(), 0u);
    ASSERT_EQ(t.changeCount(), 0u);
    // The stored data can still be read after the close, without the unposted text. A save made
    // after closing relies on this.
    const ProductData data = t.storedData();
    ASSERT_EQ(data.versions.size(), 1u);
    ASSERT_EQ(data.version(0).description, "A");
}

// --- Record identity ---------------------------------------------------------------------------

// A post gives the stored version a new record number; the record keeps its identity.
TEST(ProductTableIdentityTest, SurvivesPostsAndIsNeverGivenTwice) {
    ProductTable t;
    t.open(packet({product("a"), product("b"), product("c")}));
    t.moveTo(1);
    const RecordId b = *t.currentRecordId();
    t.edit();
    ASSERT_EQ(t.currentRecordId(), b);
    t.setFieldText(ProductField::Description, u"B2");
    // The post gives the record's content version number 4, but its identity still leads to row 1.
    // The cursor is on "c", so the current identity differs from b.
    ASSERT_TRUE(t.find(u"c"));  // posts the edit
    ASSERT_EQ(t.storedData().versions.size(), 4u);
    ASSERT_EQ(t.rowOfRecord(b), 1u);
    ASSERT_NE(t.currentRecordId(), b);

    t.moveTo(1);
    t.insert();
    // A new record has its identity from the insert on, before it has a version, and keeps the
    // same one through the post.
    const RecordId fresh = *t.currentRecordId();
    ASSERT_EQ(t.rowOfRecord(fresh), 1u);
    ASSERT_EQ(t.rowOfRecord(b), 2u);  // below the pending new record
    t.setFieldText(ProductField::Barcode, u"x");
    t.post();
    ASSERT_EQ(t.currentRecordId(), fresh);
    ASSERT_EQ(t.rowOfRecord(fresh), 1u);

    t.insert();
    const RecordId dropped = *t.currentRecordId();
    t.cancel();
    ASSERT_EQ(t.rowOfRecord(dropped), std::nullopt);
    // The rows are now a, x, b, c, so this removes the record remembered as b.
    t.moveTo(2);
    t.remove();
    ASSERT_EQ(t.rowOfRecord(b), std::nullopt);

    // The two identities that are gone are listed with the living ones, so that handing out a used
    // one again would show up as a duplicate. Sorting brings equal values together for
    // adjacent_find.
    std::vector<RecordId> seen = {b, dropped};  // gone, and then every record there is
    for (std::size_t row = 0; row < t.rowCount(); ++row) {
        t.moveTo(row);
        seen.push_back(*t.currentRecordId());
    }
    t.append();
    seen.push_back(*t.currentRecordId());
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "an identity came twice";
}

// Another record goes; the current record, and an edit or insert under way on it, stay.
TEST(ProductTableIdentityTest, RemoveRecordLeavesTheCurrentRecordAlone) {
    ProductTable t;
    Recorder rec;
    t.open(packet({product("a"), product("b"), product("c"), product("d")}));
    t.addObserver(rec);
    // Reading an identity moves the cursor, so the test has to set the current row again once it
    // has collected them.
    auto idAt = [&t](std::size_t row) {
        t.moveTo(row);
        return *t.currentRecordId();
    };
    const RecordId a = idAt(0), b = idAt(1), d = idAt(3);

    t.moveTo(2);
    rec.events.clear();
    // The cursor event is sent although "c" stays current, because its row number goes from 2 to
    // 1.
    ASSERT_TRUE(t.removeRecord(a));  // above the current record: its row moves up
    ASSERT_EQ(rec.events, (std::vector<std::string>{"aboutToRemove 0", "removed 0", "cursor"}));
    ASSERT_EQ(t.currentRow(), 1u);
    ASSERT_EQ(t.displayText(1, ProductField::Barcode), u"c");
    ASSERT_EQ(t.storedData().changeLog.back(), (ChangeLogEntry{1, 0, changekind::kDeletion}));

    t.edit();
    t.setFieldText(ProductField::Description, u"C2");
    // The rows are b, c, d with "c" in edit. Removing "d" must neither post nor cancel that edit,
    // and the post below still finds its typed text.
    ASSERT_TRUE(t.removeRecord(d));  // below, during an edit
    ASSERT_EQ(t.state(), TableState::Edit);
    ASSERT_EQ(t.currentRow(), 1u);
    t.post();
    ASSERT_EQ(column(t, ProductField::Description), (std::vector<std::u16string>{u"P", u"C2"}));

    t.insert();  // before "c", which is current again after a cancel
    const std::size_t changes = t.changeCount();
    // The rows go from b, new, c to new, c, so the pending row moves from 1 to 0. The record to
    // return to has to shift as well, or the cancel would miss "c".
    ASSERT_TRUE(t.removeRecord(b));  // above the pending row
    ASSERT_EQ(t.state(), TableState::Insert);
    ASSERT_EQ(t.currentRow(), 0u);
    ASSERT_EQ(t.rowCount(), 2u);
    t.cancel();
    ASSERT_EQ(t.displayText(*t.currentRow(), ProductField::Barcode), u"c");
    // The deletion counts and the cancelled insert does not.
    ASSERT_EQ(t.changeCount(), changes + 1);

    ASSERT_FALSE(t.removeRecord(b));  // gone already: nothing changes
    ASSERT_EQ(t.changeCount(), changes + 1);
    ASSERT_EQ(t.rowCount(), 1u);
}

// The record to come back to after the new record is cancelled is deleted meanwhile.
TEST(ProductTableIdentityTest, CancelAfterTheRecordBeforeTheInsertWentLandsOnARecord) {
    ProductTable t;
    t.open(packet({product("a"), product("b")}));
    t.moveTo(1);
    const RecordId b = *t.currentRecordId();
    // The cancel would normally go back to "b", the record current before the append. With "b"
    // removed in between, it has to settle on a record that still exists.
    t.append();
    ASSERT_TRUE(t.removeRecord(b));
    ASSERT_EQ(t.currentRow(), 1u);  // the pending row, now after "a" alone
    t.cancel();
    ASSERT_EQ(t.currentRow(), 0u);
    ASSERT_EQ(t.displayText(0, ProductField::Barcode), u"a");
}

// --- Field writes -------------------------------------------------------------------------------

TEST(ProductTableFieldTest, TextWritesCutTrimAndConvert) {
    struct Case {
        ProductField field;
        std::u16string text;
        std::optional<std::string> stored;
    };
    // In the third case D is the 14th character: the cut to 13 drops it, and the spaces then left
    // at the end are trimmed. Trimming first would have kept all ten spaces. In the text with
    // accents, each character outside the stored character set becomes one question mark, also the
    // last one, which takes two UTF-16 units.
    const Case cases[] = {
        {ProductField::Barcode, u"12345678901234", "1234567890123"},  // edit size 13
        {ProductField::Barcode, u"  789  ", "  789"},                 // leading spaces stay
        {ProductField::Barcode, u"ABC          D", "ABC"},            // cut first, then trimmed
        {ProductField::Barcode, u"", ""},                             // empty, not blank
        {ProductField::Barcode, u"   ", ""},
        {ProductField::Description, u"A PRODUCT NAME OF 25 CHARS", "A PRODUCT NAME OF 25"},
        {ProductField::Description, u"CAF\u00C9 \u20AC\u0100\U0001F600", "CAF\xC9 \x80??"},
        {ProductField::Description, u"tab\t", "tab\t"},  // only blanks are trailing spaces
    };
    for (const auto& c : cases) {
        ProductTable t;
        t.open(ProductData{});
        t.insert();
        t.setFieldText(c.field, c.text);
        t.post();
        const Version v = versionOf(t.storedData(), 0);
        ASSERT_EQ(c.field == ProductField::Barcode ? v.barcode : v.description, c.stored)
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(ProductTableFieldTest, LoadedValuesStayAsLoaded) {
    ProductTable t;
    t.open(packet({product(k50, "TRAILING   "), product(" 1 ", std::string(20, 'x'))}));
    ASSERT_EQ(t.displayText(0, ProductField::Barcode), std::u16string(50, u'7'));
    ASSERT_EQ(t.displayText(0, ProductField::Description), u"TRAILING   ");
    ASSERT_EQ(t.editText(1, ProductField::Barcode), u" 1 ");
    ASSERT_TRUE(t.find(std::u16string(50, u'7')));
    t.edit();  // editing another field keeps the 50 characters
    t.setFieldText(ProductField::Description, u"x");
    t.post();
    ASSERT_TRUE(t.find(std::u16string(50, u'7')));
    t.edit();
    // Writing back the text just shown looks like no change, but it goes through the limits for
    // typed text and leaves 13 of the 50 characters. The limits apply to the field written, not to
    // loaded values or to fields the edit leaves alone.
    t.setFieldText(ProductField::Barcode, t.editText(0, ProductField::Barcode));
    t.post();
    ASSERT_EQ(t.displayText(0, ProductField::Barcode), std::u16string(13, u'7'));
}

TEST(ProductTableFieldTest, PriceWrites) {
    ProductTable t{brazilianSettings()};
    t.open(packet({product("1", "A", 3.5)}));
    t.edit();
    // Entering edit alone does not make the record modified; a field write does.
    ASSERT_FALSE(t.isModified());
    t.setFieldText(ProductField::Price, u"12,9");
    ASSERT_EQ(t.priceText(), u"12,9");
    ASSERT_EQ(errorMessage<ConversionError>([&] { t.setFieldText(ProductField::Price, u"12.9"); }),
              "'12.9' is not a valid floating point value for field 'Preco'");
    // The display form with its currency sign is not accepted as input. The message is UTF-8, so
    // the no-break space appears as two bytes, and the expected literal is split after them so
    // that the digit 1 is not read as part of the hex escape.
    ASSERT_EQ(errorMessage<ConversionError>([&] { t.setFieldText(ProductField::Price, u"R$\u00A01"); }),
              "'R$\xC2\xA0"
              "1' is not a valid floating point value for field 'Preco'");
    ASSERT_EQ(t.priceText(), u"12,9");  // a refused text writes nothing
    // An empty text makes the price blank, unlike the text fields, where it is stored as an empty
    // text.
    t.setFieldText(ProductField::Price, u"");
    ASSERT_TRUE(t.isBlank(0, ProductField::Price));
    t.setFieldText(ProductField::Price, u"-1E2");
    t.post();
    ASSERT_EQ(t.storedData().versions.back().price(), -100.0);
}

// A pasted text keeps TAB, CR and LF (the file writes them as references); any other C0
// control would end the product file's XML, so the edit is refused and writes nothing.
TEST(ProductTableFieldTest, ControlCharactersAreRefusedInBarcodeAndDescription) {
    const struct {
        ProductField field;
        std::u16string text;
        std::string error;  // empty: taken
    } cases[] = {
        {ProductField::Description, std::u16string(u"SAL\0MARCA", 9),
         "Field 'Produto' cannot hold the control character #0"},
        {ProductField::Barcode, u"789\u001B", "Field 'BarCode' cannot hold the control character #27"},
        {ProductField::Description, u"A\u0001", "Field 'Produto' cannot hold the control character #1"},
        {ProductField::Description, u"A\tB", ""},
        {ProductField::Description, u"A\r\nB", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ProductTable t;
        t.open(packet({product("1", "A", 3.5)}));
        t.edit();
        if (c.error.empty()) {
            t.setFieldText(c.field, c.text);
            t.post();
            EXPECT_EQ(t.displayText(0, c.field), c.text);
        } else {
            EXPECT_EQ(errorMessage<ConversionError>([&] { t.setFieldText(c.field, c.text); }), c.error);
            EXPECT_FALSE(t.isModified());
        }
    }
}

// --- Text forms ---------------------------------------------------------------------------------

TEST(ProductTableTextTest, PriceAndCurrencyTexts) {
    ProductTable t{brazilianSettings()};
    t.open(packet({product("1", "A", 3.5), product("2", std::nullopt, std::nullopt), product("3", "", 0),
                   product("4", "D", 1234567.5)}));
    // Three forms of one value. For 1234567.5 the display form has currency sign, grouping and two
    // decimals, the edit form drops sign and grouping, and the price text also drops the trailing
    // zero. A blank price gives an empty text in each form, while zero gives "0,00" or "0".
    const std::vector<std::u16string> display{u"R$\u00A03,50", u"", u"R$\u00A00,00", u"R$\u00A01.234.567,50"};
    const std::vector<std::u16string> edit{u"3,50", u"", u"0,00", u"1234567,50"};
    const std::vector<std::u16string> price{u"3,5", u"", u"0", u"1234567,5"};
    for (std::size_t r = 0; r < t.rowCount(); ++r) {
        t.moveTo(r);
        ASSERT_EQ(t.displayText(r, ProductField::Price), display[r]);
        ASSERT_EQ(t.editText(r, ProductField::Price), edit[r]);
        ASSERT_EQ(t.priceText(), price[r]);
    }
    ASSERT_EQ(t.descriptionText(), u"D");
    t.moveTo(1);
    ASSERT_EQ(t.descriptionText(), u"");

    t.moveTo(0);
    Recorder rec;
    t.addObserver(rec);
    // New settings change how values are written, not the rows or the cursor, so a single texts
    // event is sent.
    t.setRegionalSettings(RegionalSettings{});
    ASSERT_EQ(rec.events, std::vector<std::string>{"texts"});
    ASSERT_EQ(t.priceText(), u"3.5");
    ASSERT_EQ(t.displayText(3, ProductField::Price), u"$1,234,567.50");
    ASSERT_EQ(t.editText(3, ProductField::Price), u"1234567.50");
    // There are four rows, so row 4 is just past the end and is refused with an error.
    ASSERT_THROW(t.displayText(4, ProductField::Price), DatabaseError);
}

// --- Beginning and end marks --------------------------------------------------------------------

TEST(ProductTableMarksTest, NavigatorMarks) {
    ProductTable t;
    t.open(packet({product("a"), product("b"), product("c")}));
    struct Step {
        const char* what;
        std::function<void()> action;
        std::size_t row;
        bool bof;
        bool eof;
    };
    // The steps form one sequence, each starting where the one before ended. Arriving at an end
    // does not set its mark: "next to last" reaches row 2 with the end mark off, and only the next
    // step, which cannot move, turns it on. First and last set their mark at once. An append right
    // after first shows both marks, and cancel, post, find and delete clear them.
    const Step steps[] = {
        {"open", [] {}, 0, true, false},
        {"prior at open", [&] { t.prior(); }, 0, true, false},
        {"next", [&] { t.next(); }, 1, false, false},
        {"prior back to first", [&] { t.prior(); }, 0, false, false},
        {"prior there", [&] { t.prior(); }, 0, true, false},
        {"last", [&] { t.last(); }, 2, false, true},
        {"next at last", [&] { t.next(); }, 2, false, true},
        {"prior", [&] { t.prior(); }, 1, false, false},
        {"next to last", [&] { t.next(); }, 2, false, false},
        {"next past last", [&] { t.next(); }, 2, false, true},
        {"moveBy past the start", [&] { t.moveBy(-10); }, 0, true, false},
        {"first", [&] { t.first(); }, 0, true, false},
        {"append", [&] { t.append(); }, 3, true, true},
        {"cancel", [&] { t.cancel(); }, 0, false, false},
        {"edit and post", [&] { t.edit(), t.post(); }, 0, false, false},
        {"first then insert", [&] { t.first(), t.insert(); }, 0, true, false},
        {"type and post", [&] { t.setFieldText(ProductField::Barcode, u"n"), t.post(); }, 0, false, false},
        {"find", [&] { t.last(), t.find(u"b"); }, 2, false, false},
        {"delete", [&] { t.first(), t.remove(); }, 0, false, false},
    };
    for (const auto& s : steps) {
        s.action();
        ASSERT_EQ(t.currentRow(), s.row) << s.what;
        ASSERT_EQ(t.bof(), s.bof) << s.what;
        ASSERT_EQ(t.eof(), s.eof) << s.what;
    }
}

TEST(ProductTableMarksTest, SingleRecordAndSeveralObservers) {
    ProductTable t;
    Recorder one, two;
    t.addObserver(one);
    t.addObserver(two);
    t.open(packet({product("a")}));
    ASSERT_TRUE(t.bof() && !t.eof());
    // With one record the cursor cannot move, but the marks change from beginning to end, and that
    // alone sends a cursor event.
    t.next();
    ASSERT_TRUE(!t.bof() && t.eof());
    t.removeObserver(two);
    t.first();
    ASSERT_EQ(one.events, (std::vector<std::string>{"aboutToReset", "reset", "cursor", "cursor", "cursor"}));
    // Two was removed before the call to first, so it lacks the fifth event.
    ASSERT_EQ(two.events, (std::vector<std::string>{"aboutToReset", "reset", "cursor", "cursor"}));
}

namespace {

// Extra fields (another program's) ride along with the versions: an edited version keeps the
// values of the one it replaces, a new record has them blank, a deleted one keeps its own.
TEST(ProductTableTest, ExtraFieldValuesFollowTheirRecords) {
    const ProductData loaded = samples::withExtraFields();
    ProductTable table;
    table.open(loaded);
    ASSERT_TRUE(table.find(u"7891000100103"));  // CAFE EXTRA, version 3
    table.edit();
    table.setFieldText(ProductField::Description, u"CAFE FORTE");
    table.post();
    table.append();
    table.setFieldText(ProductField::Barcode, u"789");
    table.post();
    // A removal marks the existing version and adds none, so the six versions expected below are
    // the four loaded, the edited one and the new one.
    ASSERT_TRUE(table.find(u"7891000100110"));  // LEITE
    table.remove();
    table.close();

    const ProductData saved = table.storedData();
    EXPECT_EQ(saved.extraFields, loaded.extraFields);
    ASSERT_EQ(saved.versions.size(), 6u);
    // The extra values lie in one flat list, two for each version in version order. The edited
    // version repeats the pair of the version it replaces, and the new record adds two blanks.
    std::vector<std::optional<std::string>> expected = loaded.extraValues;
    const std::string note = "1'5 kg & <novo>";
    expected.insert(expected.end(), {"12", note, std::nullopt, std::nullopt});
    EXPECT_EQ(saved.extraValues, expected);
    // LEITE deleted, its values kept above.
    EXPECT_EQ(saved.versions[1].rowState(), rowstate::kInserted | rowstate::kDeleted);
}

}  // namespace
