#include "toolkit/files/charset.h"

#include <gtest/gtest.h>

#include <string_view>

namespace toolkit {
namespace {

// Only the five undefined bytes depend on the choice; every other byte reads alike.
TEST(Charset, Windows1252UndefinedBytesReadAsChosenTheRestAlike) {
    struct Case {
        unsigned char byte;
        char32_t asC1Control;
        char32_t asReplacement;
    };
    const Case cases[] = {
        {0x81, 0x0081, 0xFFFD}, {0x8D, 0x008D, 0xFFFD}, {0x8F, 0x008F, 0xFFFD},
        {0x90, 0x0090, 0xFFFD}, {0x9D, 0x009D, 0xFFFD}, {0x80, 0x20AC, 0x20AC},  // first of the high block: €
        {0x8E, 0x017D, 0x017D},                                                  // between two undefined bytes: Ž
        {0x9F, 0x0178, 0x0178},                                                  // last of the high block: Ÿ
        {0x00, 0x0000, 0x0000}, {0x7F, 0x007F, 0x007F}, {0xA0, 0x00A0, 0x00A0},
        {0xE5, 0x00E5, 0x00E5}, {0xFF, 0x00FF, 0x00FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.byte));
        EXPECT_EQ(From1252(c.byte, Undefined1252::kC1Control), c.asC1Control);
        EXPECT_EQ(From1252(c.byte, Undefined1252::kReplacement), c.asReplacement);
    }
}

// The callers never ask with no bytes; the decoder answers "no sequence" instead of reading past.
TEST(Charset, Utf8OfNoBytesIsNoSequence) {
    char32_t c = U'x';
    EXPECT_EQ(DecodeUtf8({}, c), 0u);
    EXPECT_EQ(c, U'x');
}

// Text is UTF-8 only when every sequence in it is: the one bad sequence may stand anywhere.
TEST(Charset, TextIsUtf8OnlyWhenEverySequenceIsValid) {
    const struct {
        const char* what;
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"no bytes", "", true},
        {"ASCII", "graphic\\p1.bmp", true},
        {"two, three and four bytes", "\xC3\xA5 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"the last character, U+10FFFF", "a\xF4\x8F\xBF\xBF", true},
        {"Windows-1252 \xE5",
         "tr\xE5"
         "d.bmp",
         false},
        {"overlong slash", "a\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut at the end", "ok\xE2\x82", false},
        {"a continuation byte alone", "\x80ok", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.bytes), c.valid) << c.what;
}

}  // namespace
}  // namespace toolkit
