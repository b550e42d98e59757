// The character classes against known members and neighbours, the ends of the ranges included.
#include "common/CharacterClass.h"

#include <gtest/gtest.h>

#include <vector>

namespace charclass = consulta::common::charclass;

namespace {

struct Case {
    char32_t codePoint;
    bool format;
    bool mark;
};

TEST(CharacterClassTest, FormatCharactersAndCombiningMarks) {
    const std::vector<Case> cases = {
        {U'7', false, false},          {U'A', false, false},
        {U' ', false, false},          {U'\u00e9', false, false},  // precomposed e with acute: a letter
        {U'\u00ad', true, false},                                  // soft hyphen
        {U'\u200b', true, false},                                  // zero-width space
        {U'\u200d', true, false},                                  // zero-width joiner
        {U'\u200f', true, false},                                  // right-to-left mark
        {U'\u2010', false, false},                                 // hyphen, just past them
        {U'\u202a', true, false},                                  // left-to-right embedding
        {U'\u202e', true, false},                                  // right-to-left override
        {U'\u2066', true, false},                                  // left-to-right isolate
        {U'\ufeff', true, false},                                  // byte-order mark
        {U'\U000E0041', true, false},                              // tag letter A
        {U'\U000E007F', true, false},                              // cancel tag, the last one
        {U'\U000E0080', false, false},                             // unassigned after it
        {U'\u02ff', false, false},                                 // modifier letter, just before the marks
        {U'\u0300', false, true},                                  // combining grave, the first mark
        {U'\u0301', false, true},                                  // combining acute
        {U'\u036f', false, true},                                  // the last of that block
        {U'\u0370', false, false},                                 // a Greek letter after it
        {U'\u0903', false, true},                                  // a spacing mark (Mc)
        {U'\u20dd', false, true},                                  // combining enclosing circle (Me)
        {U'\ufe0f', false, true},                                  // variation selector 16
        {U'\U000E01EF', false, true},  // the last variation selector, the highest mark
        {U'\U0010FFFF', false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.codePoint));
        EXPECT_EQ(charclass::isFormatCharacter(c.codePoint), c.format);
        EXPECT_EQ(charclass::isCombiningMark(c.codePoint), c.mark);
    }
}

}  // namespace
