// A list from the shop's system brought into an open table: what it changes, what it leaves
// alone, the guards, the slices, and the operator's changes made between slices.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/ListImport.h"
#include "common/Utf8.h"
#include "tests/support/VersionList.h"

using namespace consulta::catalogue;
using namespace consulta::testing;

namespace {

using Kind = ProductChangeKind;

// Turns a short list of versions into the stored form. Tables are opened from it and product lists
// are made from it, so the two sides of a comparison start from data built in the same way.
ProductData dataOf(const std::vector<Version>& versions) {
    ProductData data;
    setVersions(data, versions);
    return data;
}

// The kind decides what happens to products the list does not name: with ListKind::Whole they are
// deleted from the table, with ListKind::Changes they stay.
ProductList listOf(const std::vector<Version>& records, ListKind kind) {
    return ProductList(dataOf(records), kind);
}

// A, B, C, D as the table starts.
const std::vector<Version> kShop = {
    {0, "A", "ARROZ", 21.9},
    {0, "B", "FEIJAO", 8.5},
    {0, "C", "CAFE", 12.9},
    {0, "D", "LEITE", 4.99},
};

// A change as the table's listener hears it, owning its texts.
struct Change {
    ProductChangeKind kind;
    // Empty for an insert, as there was no earlier version; in the same way, the texts after are
    // empty for a delete.
    std::optional<ProductVersionTexts> before;
    std::optional<ProductVersionTexts> after;
    std::u16string author;
    bool operator==(const Change& other) const {
        // Compares the optional texts field by field. Two sides match when both are empty or when
        // both hold equal barcode, description and price; the has_value test comes first, so y is
        // dereferenced only when x and y are both set.
        auto same = [](const std::optional<ProductVersionTexts>& x,
                       const std::optional<ProductVersionTexts>& y) {
            return x.has_value() == y.has_value() &&
                   (!x ||
                    (x->barcode == y->barcode && x->description == y->description && x->price == y->price));
        };
        return kind == other.kind && same(before, other.before) && same(after, other.after) &&
               author == other.author;
    }
};

// GoogleTest finds this by argument-dependent lookup when an expectation fails, so it has to stay
// in the namespace of Change. A missing side prints as "-", a present one as
// barcode|description|price.
void PrintTo(const Change& c, std::ostream* out) {
    auto texts = [](const std::optional<ProductVersionTexts>& t) {
        return t ? consulta::common::utf8::fromUtf16(t->barcode + u"|" + t->description + u"|" + t->price)
                 : std::string("-");
    };
    *out << int(c.kind) << " " << texts(c.before) << " -> " << texts(c.after) << " by "
         << consulta::common::utf8::fromUtf16(c.author);
}

class Recorder : public ProductChangeListener {
public:
    void productChanged(const ProductChange& c) override {
        // The author is copied into a string of its own, because the entries are compared long
        // after the notification has returned.
        changes.push_back({c.kind, c.before, c.after, std::u16string(c.author)});
    }
    std::vector<Change> changes;
};

class ListImportTest : public ::testing::Test {
protected:
    // The listener is attached after the table is opened, so the recorder holds the changes made
    // to an open table. Tests that build their own ProductTable do not report to it.
    void SetUp() override {
        table_.open(dataOf(kShop));
        table_.setChangeListener(&recorder_);
    }

    // Steps the import until it answers something other than Working. The cap of 100000 steps
    // keeps an import that never finishes from hanging the run: Working is then returned, and the
    // caller's check for Done fails. A table left in edit is one such case, since step keeps
    // answering Working there.
    ListImport::Progress runToEnd(ListImport& import,
                                  std::chrono::steady_clock::duration budget = std::chrono::seconds(5)) {
        ListImport::Progress progress = ListImport::Progress::Working;
        for (int steps = 0; progress == ListImport::Progress::Working && steps < 100000; ++steps) {
            progress = import.step(budget);
        }
        return progress;
    }

    // The records in table order.
    std::vector<Version> rows() const {
        std::vector<Version> out;
        for (std::size_t row = 0; row < table_.rowCount(); ++row) {
            const VersionValues v = table_.recordValues(row);
            // Copies the viewed text into an owned string and keeps a missing text missing, so
            // that a record without a barcode stays distinct from one with an empty barcode.
            auto owned = [](std::optional<std::string_view> t) {
                return t ? std::optional<std::string>(*t) : std::nullopt;
            };
            // The first number of each Version is written as 0 whatever the record has been
            // through, so expected rows can be listed by their current values alone. Tests that
            // care about version states compare storedData() instead.
            out.push_back({0, owned(v.barcode), owned(v.description), v.price});
        }
        return out;
    }

    ProductTable table_;
    Recorder recorder_;
};

TEST_F(ListImportTest, AWholeListBecomesTheTableTouchingOnlyWhatChanged) {
    table_.moveTo(2);  // CAFE, which the list changes
    // One list covers all four outcomes: A is the same, C has a new price, D has a new
    // description, E is new, and B is not listed and so is deleted. Deleting one product of four
    // is 25% of the table.
    ListImport import(table_,
                      listOf({{0, "A", "ARROZ", 21.9},
                              {0, "C", "CAFE", 13.5},
                              {0, "D", "LEITE 1L", 4.99},
                              {0, "E", "ACUCAR", 4.49}},
                             ListKind::Whole),
                      u"produtos.csv", ListImport::kDefaultMaxDeletedPercent);
    ASSERT_EQ(runToEnd(import), ListImport::Progress::Done);

    // Listed counts the records of the list, the unchanged A included, while the other three count
    // changes. 1 inserted, 2 updated and 1 deleted add up to the table's change count of 4.
    EXPECT_EQ(import.counts().listed, 4u);
    EXPECT_EQ(import.counts().inserted, 1u);
    EXPECT_EQ(import.counts().updated, 2u);
    EXPECT_EQ(import.counts().deleted, 1u);
    EXPECT_EQ(table_.changeCount(), 4u);
    // Each change as a post or a delete makes it; A, unchanged, has no new version.
    EXPECT_EQ(versionsOf(table_.storedData()), (std::vector<Version>{{0, "A", "ARROZ", 21.9},
                                                                     {2, "B", "FEIJAO", 8.5},
                                                                     {1, "C", "CAFE", 12.9},
                                                                     {1, "D", "LEITE", 4.99},
                                                                     {8, "C", "CAFE", 13.5},
                                                                     {8, "D", "LEITE 1L", 4.99},
                                                                     {4, "E", "ACUCAR", 4.49}}));
    // The first two numbers of an entry are 1-based positions among the stored versions above: {5,
    // 3} says that version 5, CAFE at 13.5, replaces version 3, CAFE at 12.9. Deletes and inserts
    // have 0 as the second number. The order also shows how the import proceeds: updates first,
    // then deletes, then inserts.
    EXPECT_EQ(table_.storedData().changeLog, (std::vector<ChangeLogEntry>{{5, 3, changekind::kModification},
                                                                          {6, 4, changekind::kModification},
                                                                          {2, 0, changekind::kDeletion},
                                                                          {7, 0, changekind::kInsert}}));
    // The current record stays on CAFE, one row up now that B is gone.
    EXPECT_EQ(table_.currentRow(), 1u);
    EXPECT_EQ(table_.descriptionText(), u"CAFE");
    // The shop's record hears each change as the list's, and the operator's after it.
    EXPECT_EQ(
        recorder_.changes,
        (std::vector<Change>{
            {Kind::Modified, ProductVersionTexts{u"C", u"CAFE", u"12.9"},
             ProductVersionTexts{u"C", u"CAFE", u"13.5"}, u"produtos.csv"},
            {Kind::Modified, ProductVersionTexts{u"D", u"LEITE", u"4.99"},
             ProductVersionTexts{u"D", u"LEITE 1L", u"4.99"}, u"produtos.csv"},
            {Kind::Deleted, ProductVersionTexts{u"B", u"FEIJAO", u"8.5"}, std::nullopt, u"produtos.csv"},
            {Kind::Inserted, std::nullopt, ProductVersionTexts{u"E", u"ACUCAR", u"4.49"}, u"produtos.csv"}}));
    // Removes the current record, CAFE, the way the operator would. The import object still exists
    // here, yet its author must not stick to changes made outside it.
    table_.remove();
    EXPECT_EQ(recorder_.changes.back().author, kOperatorAuthor);
}

TEST_F(ListImportTest, AChangeListDeletesNothing) {
    // B is updated in its place, F goes to the end, and A, C and D stay although the list does not
    // name them.
    ListImport import(table_,
                      listOf({{0, "B", "FEIJAO PRETO", 9.0}, {0, "F", "OLEO", 7.0}}, ListKind::Changes),
                      u"alteracoes.csv", ListImport::kDefaultMaxDeletedPercent);
    ASSERT_EQ(runToEnd(import), ListImport::Progress::Done);
    EXPECT_EQ(rows(), (std::vector<Version>{{0, "A", "ARROZ", 21.9},
                                            {0, "B", "FEIJAO PRETO", 9.0},
                                            {0, "C", "CAFE", 12.9},
                                            {0, "D", "LEITE", 4.99},
                                            {0, "F", "OLEO", 7.0}}));
    EXPECT_EQ(import.counts().deleted, 0u);
}

TEST_F(ListImportTest, AnUnchangedListChangesNothingAtAll) {
    ListImport import(table_, listOf(kShop, ListKind::Whole), u"produtos.csv",
                      ListImport::kDefaultMaxDeletedPercent);
    ASSERT_EQ(runToEnd(import), ListImport::Progress::Done);
    EXPECT_EQ(table_.changeCount(), 0u);
    // Compares versions and change log as a whole, so even a rewritten but equal version would
    // fail here, which the visible rows would not show.
    EXPECT_EQ(table_.storedData(), dataOf(kShop));
}

TEST_F(ListImportTest, GuardsRefuseATruncatedOrEmptyWholeListAndChangeNothing) {
    using Refusal = ListImport::Refusal;
    const struct {
        std::vector<Version> list;
        unsigned maxPercent;
        Refusal refusal;  // Kind::None: applied
    } cases[] = {
        {{{0, "A", "ARROZ", 21.9}}, 50, {Refusal::Kind::TooManyDeletions, 3, 4, 50}},
        {{{0, "A", "ARROZ", 21.9}, {0, "B", "FEIJAO", 8.5}}, 50, {}},  // half exactly
        {{{0, "A", "ARROZ", 21.9}}, 75, {}},
        {{}, 100, {Refusal::Kind::EmptyList, 4, 4, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxPercent);
        ProductTable table;
        table.open(dataOf(kShop));
        ListImport import(table, listOf(c.list, ListKind::Whole), u"produtos.csv", c.maxPercent);
        const ListImport::Progress progress = runToEnd(import);
        EXPECT_EQ(import.refusal(), c.refusal);
        if (c.refusal.kind == Refusal::Kind::None) {
            EXPECT_EQ(progress, ListImport::Progress::Done);
        } else {
            EXPECT_EQ(progress, ListImport::Progress::Refused);
            EXPECT_EQ(table.changeCount(), 0u);
            EXPECT_EQ(table.storedData(), dataOf(kShop));
        }
    }
}

// Many small slices give what a few long ones give.
TEST_F(ListImportTest, SlicesEndWhereOneStepEnds) {
    std::vector<Version> shop;
    std::vector<Version> list;
    // Every third product is left out of the list, 6667 of 20000 or about 33%, which stays under
    // the limit of 50%. Among the listed ones, those with i divisible by 7 get a new price, 1905
    // of them. With NEW added below, the slices have to cross updates, deletes and an insert.
    for (int i = 0; i < 20000; ++i) {
        const std::string code = std::to_string(100000 + i);
        shop.push_back({0, code, "P" + code, 1.0});
        if (i % 3 != 0) {
            list.push_back({0, code, "P" + code, i % 7 == 0 ? 2.0 : 1.0});
        }
    }
    list.push_back({0, "NEW", "NOVO", 3.0});
    ProductTable once;
    once.open(dataOf(shop));
    ListImport whole(once, listOf(list, ListKind::Whole), u"produtos.csv", 50);
    ASSERT_EQ(runToEnd(whole, std::chrono::hours(1)), ListImport::Progress::Done);

    ProductTable sliced;
    sliced.open(dataOf(shop));
    ListImport slices(sliced, listOf(list, ListKind::Whole), u"produtos.csv", 50);
    int steps = 0;
    // With no time at all, a step still has to do some work before it returns, or this loop would
    // not end. The final Done is not counted in steps.
    while (slices.step(std::chrono::nanoseconds(0)) == ListImport::Progress::Working) {
        ++steps;
    }
    // Makes sure the work really was split; otherwise the comparison below would set one long step
    // against another.
    EXPECT_GT(steps, 3);
    // Equal stored data means the same version order and the same change log, not just the same
    // visible rows.
    EXPECT_EQ(sliced.storedData(), once.storedData());
    EXPECT_EQ(slices.counts().deleted, whole.counts().deleted);
}

// The operator posts between two slices: the import compares again, applies no stale change,
// and the operator's post stays where the list does not name the product.
TEST_F(ListImportTest, AnOperatorsPostBetweenSlicesIsKept) {
    ListImport import(table_,
                      listOf({{0, "A", "ARROZ 5KG", 23.0}, {0, "B", "FEIJAO", 8.5}}, ListKind::Changes),
                      u"alteracoes.csv", 50);
    // A step without time leaves the import unfinished, so what the operator does next falls
    // between two slices. The assertion guards that setup.
    ASSERT_EQ(import.step(std::chrono::nanoseconds(0)), ListImport::Progress::Working);
    table_.moveTo(3);
    table_.edit();
    // The hour of budget shows that the table's edit state holds the import back here, not a lack
    // of time.
    EXPECT_EQ(import.step(std::chrono::hours(1)), ListImport::Progress::Working);  // waits in edit
    table_.setFieldText(ProductField::Price, u"5.25");
    table_.post();
    ASSERT_EQ(runToEnd(import), ListImport::Progress::Done);
    EXPECT_EQ(rows(), (std::vector<Version>{{0, "A", "ARROZ 5KG", 23.0},
                                            {0, "B", "FEIJAO", 8.5},
                                            {0, "C", "CAFE", 12.9},
                                            {0, "D", "LEITE", 5.25}}));
    // Only A counts as updated: B is listed with the values it already has, and the change to
    // LEITE is the operator's.
    EXPECT_EQ(import.counts().updated, 1u);
}

// The delete box asks about a record; an import deletes rows above it meanwhile: OK still
// deletes the record asked about.
TEST_F(ListImportTest, TheRecordAskedAboutIsStillTheOneDeleted) {
    table_.moveTo(3);
    // Taken before the import, while LEITE is at row 3. Once A and B are deleted it is at row 1
    // and row 3 no longer exists, so only the record's id can still find it.
    const RecordId asked = *table_.currentRecordId();
    // Deletes A and B, 2 of 4 products, which is exactly the 50% allowed.
    ListImport import(table_, listOf({{0, "C", "CAFE", 12.9}, {0, "D", "LEITE", 4.99}}, ListKind::Whole),
                      u"produtos.csv", 50);
    ASSERT_EQ(runToEnd(import), ListImport::Progress::Done);
    ASSERT_TRUE(table_.removeRecord(asked));
    EXPECT_EQ(rows(), (std::vector<Version>{{0, "C", "CAFE", 12.9}}));
}

TEST_F(ListImportTest, AWholeListKeepsTheFirstOfABarcodeTheTableHoldsTwice) {
    ProductTable table;
    // The second A and the record without a barcode cannot both be matched by a list that names A
    // and B once each. They are the two deletions expected below, again exactly half of the table.
    table.open(dataOf({{0, "A", "ARROZ", 1.0},
                       {0, "A", "ARROZ VELHO", 2.0},
                       {0, std::nullopt, "SEM", 3.0},
                       {0, "B", "FEIJAO", 1.0}}));
    ListImport import(table, listOf({{0, "A", "ARROZ", 1.0}, {0, "B", "FEIJAO", 1.0}}, ListKind::Whole),
                      u"produtos.csv", 50);
    ASSERT_EQ(runToEnd(import), ListImport::Progress::Done);
    EXPECT_EQ(import.counts().deleted, 2u);
    EXPECT_EQ(table.rowCount(), 2u);
    // The count alone would also fit if the first A had been deleted; the description proves that
    // ARROZ was kept and ARROZ VELHO removed.
    EXPECT_EQ(table.displayText(0, ProductField::Description), u"ARROZ");
}

}  // namespace
