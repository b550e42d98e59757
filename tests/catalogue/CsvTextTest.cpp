// The run of a field's text the CSV reader takes at once: it must end exactly where reading
// one unit at a time would, wherever in a word of eight bytes the ending byte falls.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalogue/csv/CsvText.h"

using namespace consulta::catalogue::csv;

namespace {

struct Ending {
    const char* name;
    std::string bytes;     // what follows the plain run
    std::u16string taken;  // what of it the run takes too (the units that are text, not stops)
    char16_t next;         // where the reader then stands (0 at the end)
    std::optional<csvtext::Encoding> only;  // an ending that is read so in one encoding
};

TEST(CsvTextTest, ARunOfTextEndsAtTheFirstStopWhereverItFalls) {
    // Printable ASCII near both edges of the range, a quote, and the other separators.
    const std::string plainBytes = " ~\x7f\"!,aZ09 ";
    const Ending endings[] = {
        {"CR", "\rz", u"", u'\r', std::nullopt},
        {"LF", "\nz", u"", u'\n', std::nullopt},
        {"a control", "\x01z", u"", u'\x01', std::nullopt},
        {"the last control", "\x1fz", u"", u'\x1f', std::nullopt},
        {"a windows-1252 byte is text", "\x80z", u"\u20ACz", 0, csvtext::Encoding::Windows1252},
        {"DEL is text", "\x7fz", u"\x7fz", 0, std::nullopt},
        {"TAB", "\tz", u"", u'\t', std::nullopt},
        {"the separator", ";z", u"", u';', std::nullopt},
        {"a two-byte UTF-8 character is text", "\xC3\xA9z", u"\u00E9z", 0, csvtext::Encoding::Utf8},
        {"a three-byte one", "\xE2\x80\xAF;", u"\u202F", u';', csvtext::Encoding::Utf8},
        {"the end", "", u"", 0, std::nullopt},
    };
    for (const Ending& ending : endings) {
        for (std::size_t length = 0; length <= 20; ++length) {
            std::string plain;
            std::u16string plainUnits;
            for (std::size_t i = 0; i < length; ++i) {
                plain += plainBytes[i % plainBytes.size()];
                plainUnits += static_cast<char16_t>(static_cast<unsigned char>(plain.back()));
            }
            const std::string body = "x" + plain + ending.bytes;
            for (const csvtext::Encoding encoding :
                 {csvtext::Encoding::Utf8, csvtext::Encoding::Windows1252}) {
                if (ending.only && encoding != *ending.only) {
                    continue;
                }
                csvtext::Units units(csvtext::Detected{encoding, body, std::nullopt});
                std::u16string out(1, units.take());
                units.appendRun(out, u';');
                EXPECT_EQ(out, u"x" + plainUnits + ending.taken) << ending.name << ", after " << length;
                EXPECT_EQ(units.peek(), ending.next) << ending.name << ", after " << length;
                EXPECT_EQ(units.atEnd(), ending.next == 0) << ending.name << ", after " << length;
            }
        }
    }
}

TEST(CsvTextTest, AQuotedRunStopsAtTheQuoteOnly) {
    const std::string body = "x \"\"long enough to cross a word;,\r\n";
    csvtext::Units units(csvtext::Detected{csvtext::Encoding::Utf8, body, std::nullopt});
    std::u16string out(1, units.take());
    units.appendRun(out, u'"');
    EXPECT_EQ(out, u"x ");
    EXPECT_EQ(units.take(), u'"');
    EXPECT_EQ(units.take(), u'"');
    units.appendRun(out, u'"');
    EXPECT_EQ(out, u"x long enough to cross a word;,");
    EXPECT_EQ(units.peek(), u'\r');
}

}  // namespace
