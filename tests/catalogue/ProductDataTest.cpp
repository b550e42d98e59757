/*
 * Checks how the product table stores and returns its values. A version keeps a barcode of up to
 * 15 bytes and a description of up to 21 in itself; longer texts go to the arena, data.texts, that
 * the table's versions share. This is why the setters and readers of a version are handed that
 * arena, and why a version means nothing beside another table's arena. The tests write through
 * append or the setters and compare what version(i) returns, around those two limits and while the
 * storage grows.
 */
#include "catalogue/ProductData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace consulta::catalogue;

namespace {

using Text = std::optional<std::string>;

// Keeps a blank text (nullopt) apart from an empty one. The result points into the argument, which
// must outlive it: passing a temporary would leave the view dangling.
std::optional<std::string_view> view(const Text& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Texts at the edges of what a slot holds in place, and bytes a slot uses as marks.
const std::vector<Text> kTexts = {
    std::nullopt,
    "",
    "7",
    "7891000100103",
    std::string(15, 'x'),
    std::string(16, 'y'),
    std::string(21, 'u'),
    std::string(22, 'v'),
    std::string("\0\xFE\xFF", 3),
    std::string("fifteen\xFF\xFE\0bytes", 15),
    std::string("sixteen\xFF\xFE\0bytes!", 16),
    std::string("twenty-one\xFF\xFE\0bytes...", 21),
    std::string("twenty-two\xFF\xFE\0bytes....", 22),
    std::string(50, 'z'),
    std::string(100'000, 'w'),
};

// Blank must differ from zero, and 0.0 from -0.0, which == does not tell apart. The last two are
// the lowest double and the smallest one above zero.
const std::vector<std::optional<double>> kPrices = {
    std::nullopt,
    0.0,
    -0.0,
    12.9,
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
};

// 40 rounds over 15 texts make 600 versions. The description is shifted by one text each round, so
// every barcode text meets every description text.
TEST(ProductDataTest, EveryTextAndPriceReadsBackAsStoredAfterTheArenaGrew) {
    ProductData data;
    std::vector<VersionValues> expected;
    // Enough versions that the versions and the arena move several times.
    for (int round = 0; round < 40; ++round) {
        for (std::size_t t = 0; t < kTexts.size(); ++t) {
            // The row state wraps at 256: t = 14 in round 39 gives 361, stored as 105. Table and
            // expectation get the same wrapped value.
            const VersionValues values{static_cast<std::uint8_t>(t * 23 + round), view(kTexts[t]),
                                       view(kTexts[(t + round) % kTexts.size()]),
                                       kPrices[(t + round) % kPrices.size()]};
            data.append(values);
            // These views point into kTexts, not into the table, so they stay valid however often
            // the arena moves.
            expected.push_back(values);
        }
    }
    ASSERT_EQ(data.versions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(data.version(i), expected[i]) << "version " << i;
        const std::optional<double> price = data.versions[i].price();
        ASSERT_EQ(price.has_value(), expected[i].price.has_value());
        if (price) {
            // Needed for -0.0, which would pass the equality check as 0.0.
            EXPECT_EQ(std::signbit(*price), std::signbit(*expected[i].price)) << "version " << i;
        }
    }
}

// Lengths 0 to 24 cross both limits: the barcode leaves its slot at 16 bytes, the description at
// 22.
TEST(ProductDataTest, TextsOfEveryShortLengthReadBackWholeOverAnyOldText) {
    // Short texts are copied in overlapping pieces: each byte distinct, so a piece put in the
    // wrong place shows; each stored over texts that filled the slots.
    for (std::size_t length = 0; length <= 24; ++length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text.push_back(static_cast<char>('a' + i));
        }
        ProductData data;
        // Fills both slots completely, so a stale byte would show up as '#'.
        data.append({4, std::string(15, '#'), std::string(21, '#'), 1.0});
        data.versions[0].setBarcode(data.texts, text);
        data.versions[0].setDescription(data.texts, text);
        EXPECT_EQ(data.version(0), (VersionValues{4, text, text, 1.0})) << "length " << length;
    }
}

TEST(ProductDataTest, UsualTextsTakeNoArenaBytes) {
    ProductData data;
    for (int i = 0; i < 1000; ++i) {
        data.append({4, std::string(15, 'B'), std::string(21, 'D'), 1.0});
    }
    EXPECT_EQ(data.texts.size(), 0u);
    data.append({4, std::string(16, 'B'), "", 1.0});
    // Just the 16 bytes of the barcode: no terminator or length is counted, and the empty
    // description adds nothing.
    EXPECT_EQ(data.texts.size(), 16u);
    data.append({4, "", std::string(22, 'D'), 1.0});
    EXPECT_EQ(data.texts.size(), 16u + 22u);
}

TEST(ProductDataTest, AVersionCopiedWithinTheTableKeepsItsTexts) {
    // The texts read from the table's own arena while it grows under them.
    ProductData data;
    const std::string description(40, 'L');
    data.append({4, std::string(20, 'B'), description, 2.5});
    for (int i = 0; i < 200; ++i) {
        // append receives views into the arena it is about to extend, so it must not read them
        // after the old storage is gone.
        data.append(data.version(data.versions.size() - 1));
    }
    for (std::size_t i = 0; i < data.versions.size(); ++i) {
        ASSERT_EQ(data.version(i), (VersionValues{4, std::string(20, 'B'), description, 2.5})) << i;
    }
}

TEST(ProductDataTest, ARewrittenVersionReadsBackItsLastTexts) {
    // Slots are written where they stand: every text over every other (in place over the arena,
    // shorter over longer, blank over both), and each stored again from its own view.
    for (const Text& first : kTexts) {
        for (const Text& second : kTexts) {
            ProductData data;
            // The reference stays valid because no further version is added to this table.
            ProductVersion& version = data.versions.emplace_back();
            version.setBarcode(data.texts, view(first));
            version.setDescription(data.texts, view(second));
            version.setBarcode(data.texts, view(second));
            version.setDescription(data.texts, view(first));
            // Row state 0 and a blank price are what a new version starts with.
            const VersionValues expected{0, view(second), view(first), std::nullopt};
            ASSERT_EQ(data.version(0), expected);
            // Source and destination are the same bytes here, in the slot or in the arena.
            version.setBarcode(data.texts, version.barcode(data.texts));
            version.setDescription(data.texts, version.description(data.texts));
            ASSERT_EQ(data.version(0), expected);
        }
    }
}

TEST(ProductDataTest, TablesAreEqualByTheirValuesNotByWhereTheTextsLie) {
    ProductData plain;
    plain.append({4, "1", "A DESCRIPTION LONGER THAN A SLOT", 1.0});
    plain.append({0, std::nullopt, "", std::nullopt});

    ProductData rewritten;  // the same values, with unused bytes left in its arena
    ProductVersion version;
    version.setRowState(4);
    version.setBarcode(rewritten.texts, "1");
    version.setDescription(rewritten.texts, "A FIRST DESCRIPTION, LATER REPLACED");
    version.setDescription(rewritten.texts, "A DESCRIPTION LONGER THAN A SLOT");
    version.setPrice(1.0);
    // The copy still refers to its long text in rewritten.texts, so it may only be added to this
    // table.
    rewritten.versions.push_back(version);
    rewritten.append({0, std::nullopt, "", std::nullopt});
    EXPECT_TRUE(plain == rewritten);

    struct Change {
        const char* what;
        VersionValues second;
    };
    // Each entry alters one value of plain's second version, {0, blank, "", blank}.
    const Change changes[] = {
        {"blank barcode made empty", {0, "", "", std::nullopt}},
        {"empty description made blank", {0, std::nullopt, std::nullopt, std::nullopt}},
        {"blank price made zero", {0, std::nullopt, "", 0.0}},
        {"row state", {8, std::nullopt, "", std::nullopt}},
    };
    for (const Change& c : changes) {
        ProductData other;
        other.append(plain.version(0));
        other.append(c.second);
        EXPECT_FALSE(plain == other) << c.what;
    }
}

}  // namespace
