// Framing and text rules of the wire, without sockets.
#include "link/src/FrameParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/src/Protocol.h"
#include "link/src/WireText.h"

using termlink::FrameError;
using termlink::FrameParser;

namespace {

// What came out of one whole input: the complete frames, the first error, and whether an
// unfinished frame was left over.
struct Outcome {
    std::vector<std::string> frames;
    FrameError error = FrameError::None;
    bool partial = false;
};

// Feeds the input in pieces of `step` bytes, as a socket might deliver it.
Outcome parse(const std::string& input, std::size_t step, std::size_t maxLength = 16) {
    FrameParser parser(maxLength);
    Outcome out;
    // Stops at the first error, so `error` keeps that one. substr() shortens the last piece: 5
    // bytes with a step of 3 go in as 3 and 2.
    for (std::size_t at = 0; at < input.size() && out.error == FrameError::None; at += step) {
        out.error = parser.feed(std::string_view(input).substr(at, step), out.frames);
    }
    out.partial = parser.hasPartial();
    return out;
}

TEST(FrameParserTest, FramesComeOutWholeHoweverTheBytesAreCut) {
    struct Case {
        std::string input;
        std::vector<std::string> frames;
        FrameError error;
        bool partial;
    };
    // All cases run with a limit of 16 bytes, not counting the LF. Sixteen pass and seventeen fail
    // even before an LF arrives; fifteen with a CR just fit. Text errors are told apart by kind,
    // as the terminal is given the reason.
    const std::vector<Case> cases = {
        {"PING\n", {"PING"}, FrameError::None, false},
        {"PING\r\nQUERY\t789\n", {"PING", "QUERY\t789"}, FrameError::None, false},
        {"\n\n", {"", ""}, FrameError::None, false},
        {"QUERY\t7", {}, FrameError::None, true},
        {"PING\nQUE", {"PING"}, FrameError::None, true},
        {std::string(16, 'x') + "\n", {std::string(16, 'x')}, FrameError::None, false},
        {std::string(15, 'x') + "\r\n", {std::string(15, 'x')}, FrameError::None, false},
        {std::string(17, 'x'), {}, FrameError::TooLong, false},
        {std::string(16, 'x') + "\r\n", {}, FrameError::TooLong, false},  // the CR counts
        {"PING\n" + std::string(40, 'x') + "\nPING\n", {"PING"}, FrameError::TooLong, false},
        {"caf\xc3\xa9\n", {"caf\xc3\xa9"}, FrameError::None, false},
        {"\xf0\x9f\x98\x80\n", {"\xf0\x9f\x98\x80"}, FrameError::None, false},
        {"a\xff\n", {}, FrameError::InvalidUtf8, false},
        {"\xc3\n", {}, FrameError::InvalidUtf8, false},              // cut short by the LF
        {"\xe0\x80\xaf\n", {}, FrameError::InvalidUtf8, false},      // overlong form
        {"\xf4\x90\x80\x80\n", {}, FrameError::InvalidUtf8, false},  // above U+10FFFF
        {"\xed\xbf\xbf\n", {}, FrameError::InvalidUtf8, false},      // surrogate
        {"a\rb\n", {}, FrameError::ControlCharacter, false},
        {std::string("a\0b\n", 4), {}, FrameError::ControlCharacter, false},
        {"a\x7f\n", {}, FrameError::ControlCharacter, false},
        {"a\xc2\x85\n", {}, FrameError::ControlCharacter, false},      // NEL
        {"a\xe2\x80\xa8\n", {}, FrameError::ControlCharacter, false},  // line separator
        {"a\tb\n", {"a\tb"}, FrameError::None, false},
        // Invisible format characters, anywhere: a right-to-left override, a zero-width space,
        // a byte-order mark, a soft hyphen, a tag character.
        {"78\xe2\x80\xae"
         "9\n",
         {},
         FrameError::FormatCharacter,
         false},
        {"7\xe2\x80\x8b"
         "89\n",
         {},
         FrameError::FormatCharacter,
         false},
        {"\xef\xbb\xbf"
         "789\n",
         {},
         FrameError::FormatCharacter,
         false},
        {"CAF\xc2\xad"
         "E\n",
         {},
         FrameError::FormatCharacter,
         false},
        {"a\xf3\xa0\x81\x81\n", {}, FrameError::FormatCharacter, false},
        // A combining mark needs a character before it in its own field.
        {"\xcc\x81"
         "a\n",
         {},
         FrameError::UnpairedMark,
         false},
        {"a\t\xcc\x81"
         "b\n",
         {},
         FrameError::UnpairedMark,
         false},
        {"e\xcc\x81\n", {"e\xcc\x81"}, FrameError::None, false},
        {"e\xcc\x81\xcc\xa7\ta\n", {"e\xcc\x81\xcc\xa7\ta"}, FrameError::None, false},
        {" \xcc\x81\n", {" \xcc\x81"}, FrameError::None, false},  // on a space: the accent alone
    };
    for (const Case& c : cases) {
        // A step of 1 cuts inside each multi-byte character and between CR and LF, 2 and 3 shift
        // the cuts, and 1000 delivers everything at once. The outcome may not depend on it.
        for (std::size_t step : {1u, 2u, 3u, 1000u}) {
            SCOPED_TRACE(testing::Message() << '"' << c.input << "\" step " << step);
            const Outcome out = parse(c.input, step);
            EXPECT_EQ(out.error, c.error);
            // When an error is expected only its kind is compared: the connection is over then,
            // and frames before it are not looked at.
            if (c.error == FrameError::None) {
                EXPECT_EQ(out.frames, c.frames);
                EXPECT_EQ(out.partial, c.partial);
            }
        }
    }
}

TEST(FrameParserTest, AnErrorIsFinal) {
    // Feeds a valid frame after a bad one. The parser must repeat the first error and add no
    // frame, so a caller that feeds it once more can't pick up the stream in the middle.
    FrameParser parser(8);
    std::vector<std::string> frames;
    ASSERT_EQ(parser.feed("a\xff\n", frames), FrameError::InvalidUtf8);
    EXPECT_EQ(parser.feed("PING\n", frames), FrameError::InvalidUtf8);
    EXPECT_TRUE(frames.empty());
    // An error also drops the unfinished bytes, so the stream doesn't look as if it had been cut
    // off within a frame.
    EXPECT_FALSE(parser.hasPartial());
}

TEST(FrameParserTest, FieldsSplitAtEveryTab) {
    using V = std::vector<std::string_view>;
    // There is always one field more than there are tabs: no tab gives one field, even for an
    // empty frame, and a tab at the end gives an empty last one. That lets a command be recognised
    // by its exact number of fields.
    EXPECT_EQ(termlink::splitFields("PING"), V{"PING"});
    EXPECT_EQ(termlink::splitFields(""), V{""});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(termlink::splitFields("QUERY\t"), (V{"QUERY", ""}));
    EXPECT_EQ(termlink::splitFields("a\t\tb"), (V{"a", "", "b"}));
}

TEST(WireFieldTest, CallerTextsBecomeOneSafeField) {
    // `max` counts bytes of the UTF-8 result, not UTF-16 units of the input.
    struct Case {
        std::u16string in;
        std::size_t max;
        std::string out;
    };
    // Unlike a terminal's frame, a caller's text is never refused but made to fit. Controls and
    // line breaks each become one space, lone surrogates become U+FFFD. With a limit of 4, "ab"
    // and the three-byte euro sign would need 5, so the sign is left out whole. A mark after a
    // line break stays, because the space that replaces the break comes before it.
    const std::vector<Case> cases = {
        {u"CAFE", 500, "CAFE"},
        {u"a\nb\rc\td\u0085e\u2029f\u007f", 500, "a b c d e f "},
        {u"\u00e9\u20ac\U0001F600", 500, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {std::u16string(u"x") + char16_t(0xDC00) + u"y", 500, "x\xef\xbf\xbdy"},  // lone low half
        {std::u16string(u"x") + char16_t(0xD800), 500, "x\xef\xbf\xbd"},          // lone high at end
        {u"abcdef", 4, "abcd"},
        {u"ab\u20ac", 4, "ab"},  // never cuts a character in half
        {u"", 500, ""},
        // Left out: format characters, and a mark with nothing before it to combine with.
        {u"CAF\u00adE \u202eFORTE\u200b", 500, "CAFE FORTE"},
        {u"\u0301\u0301e\u0301", 500, "e\xcc\x81"},
        {u"\n\u0301", 500, " \xcc\x81"},
        {std::u16string(10000, u'\u200b') + u"x", 500, ""},  // read no further than twice the limit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(termlink::toWireField(c.in.c_str(), c.max), c.out);
    }
    // A null text counts as empty, which is what lets the sending exports accept null arguments.
    EXPECT_EQ(termlink::toWireField(nullptr, 500), "");
}

TEST(WireFieldTest, LongTextsKeepEveryFrameWithinTheLimit) {
    const std::u16string longest(5000, u'\u20ac');
    const std::string barcode(termlink::protocol::kMaxTerminalFrame - 6, '7');
    const std::string found = termlink::protocol::foundFrame(barcode, longest.c_str(), longest.c_str());
    const std::string message = termlink::protocol::messageFrame(longest.c_str(), longest.c_str(), INT32_MIN);
    EXPECT_LE(found.size() - 1, termlink::protocol::kMaxServerFrame);
    EXPECT_LE(message.size() - 1, termlink::protocol::kMaxServerFrame);
    EXPECT_EQ(found.find('\n'), found.size() - 1);

    // With the web terminals' fields, each at its longest, a web frame stays within it too.
    const std::u16string field(128, u'\u20ac');
    std::u16string priceAndFields = std::u16string(1000, u'\u20ac') + u'\u001E';
    for (int f = 0; f < 9; ++f) {
        priceAndFields += field + u"\t";
    }
    const std::string web =
        termlink::protocol::foundFrame(barcode, longest.c_str(), priceAndFields.c_str(), true);
    EXPECT_LE(web.size() - 1, termlink::protocol::kMaxServerFrame);
    EXPECT_EQ(std::count(web.begin(), web.end(), '\t'), 3 + 6);
}

// The price's web fields reach web terminals only, each made one field; a TCP terminal gets the
// frame it always got.
TEST(WireFieldTest, WebFieldsFollowThePriceForWebTerminalsOnly) {
    using termlink::protocol::foundFrame;
    const char16_t* price = u"9,9\u001E12,9\t2027-01-05\t19,8\tkg\t\t";
    EXPECT_EQ(foundFrame("789", u"CAFE", price, false), "FOUND\t789\tCAFE\t9,9\n");
    EXPECT_EQ(foundFrame("789", u"CAFE", price, true),
              "FOUND\t789\tCAFE\t9,9\t12,9\t2027-01-05\t19,8\tkg\t\t\n");
    EXPECT_EQ(foundFrame("789", u"CAFE", u"9,9", true), "FOUND\t789\tCAFE\t9,9\n");
    // A control character in a field is a space, as in any field; a seventh field is left out.
    EXPECT_EQ(foundFrame("1", u"A", u"2\u001Ea\nb\t\t\t\t\t\tseventh", true),
              "FOUND\t1\tA\t2\ta b\t\t\t\t\t\n");
}

}  // namespace
