#include "toolkit/charset.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace toolkit
