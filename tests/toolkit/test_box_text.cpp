// The text of the message boxes: readable UTF-8 of a bounded length, and the line on standard error.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/forms/box_text.h"

using namespace toolkit;  // the toolkit's helpers under test

namespace {

TEST(BoxText, KeepsUtf8AndShowsOtherBytesAsWindows1252) {
    const struct {
        const char* label;
        std::string bytes, shown;
    } cases[] = {
        {"ASCII", "File not found.", "File not found."},
        {"valid UTF-8", "'\xC3\xA9t\xC3\xA9' is not", "'\xC3\xA9t\xC3\xA9' is not"},
        {"Latin-1 bytes of a Windows file", "'\xE9t\xE9' is not", "'\xC3\xA9t\xC3\xA9' is not"},
        {"0x80 to 0x9F are Windows-1252's own", "\x80\x85\x99", "\xE2\x82\xAC\xE2\x80\xA6\xE2\x84\xA2"},
        {"an unused Windows-1252 code", "\x81", "\xEF\xBF\xBD"},
        {"a sequence cut short", "a\xC3", "a\xC3\x83"},
        {"an overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"a UTF-16 surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"four-byte UTF-8", "\xF0\x9F\x99\x82", "\xF0\x9F\x99\x82"},
        {"control characters as pictures, line feeds kept", std::string("a\tb\0c\x7F\nd", 8),
         "a\xE2\x90\x89"
         "b\xE2\x90\x80"
         "c\xE2\x90\xA1\nd"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(BoxText(c.bytes), c.shown) << c.label;
}

TEST(BoxText, CutsALongTextAfterTheLimitWithAnEllipsis) {
    const std::string exact(kBoxTextLimit, 'x');
    EXPECT_EQ(BoxText(exact), exact);
    // 10 MB of a bad number line: the box gets the limit's characters, not 10 MB.
    const std::string huge = "'" + std::string(10'000'000, '\xE9') + "' is not a valid integer value.";
    const std::string shown = BoxText(huge);
    std::string expected = "'";
    for (std::size_t i = 1; i < kBoxTextLimit; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(shown, expected + "\xE2\x80\xA6");
}

TEST(BoxLine, IsCaptionColonTextOnOneLine) {
    EXPECT_EQ(BoxLine("Quarnby", "File not found."), "Quarnby: File not found.\n");
    EXPECT_EQ(BoxLine("Quarnby", "two\nlines"), "Quarnby: two lines\n");
}

}  // namespace
