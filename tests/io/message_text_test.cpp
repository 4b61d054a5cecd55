#include "io/message_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(MessageText, EscapesWhatATerminalWouldActOnAndKeepsText) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"D = 2", "D = 2"},
        {"\x1b[2J", "\\x1b[2J"},                  // ESC: clears a screen
        {std::string("a\0b", 3), "a\\x00b"},      // NUL
        {"\a\t\r\n\x7f", "\\x07\\t\\r\\n\\x7f"},  // BEL, blanks that break a line, DEL
        {"donn\xc3\xa9"
         "es \xe2\x86\x92",
         "donn\xc3\xa9"
         "es \xe2\x86\x92"},  // UTF-8 stays
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},            // C1 control CSI, written in UTF-8
        {"\xff\xc3", "\\xff\\xc3"},  // not UTF-8; a sequence cut short
        {"\xc0\xaf", "\\xc0\\xaf"},  // an overlong "/"
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_for_message(c.text), c.shown) << c.shown;
}

TEST(MessageText, QuotesAtMostFortyCharacters) {
    EXPECT_EQ(quote_for_message(std::string(40, 'x')), std::string(40, 'x'));
    EXPECT_EQ(quote_for_message(std::string(10 << 20, 'x')), std::string(40, 'x') + "...");
    // Characters, not bytes: an escape or a UTF-8 character counts as one and is never cut.
    std::string accents;
    for (int i = 0; i < 45; ++i) accents += "\xc3\xa9";
    std::string kept;
    for (int i = 0; i < 40; ++i) kept += "\xc3\xa9";
    EXPECT_EQ(quote_for_message(accents), kept + "...");
    EXPECT_EQ(quote_for_message(std::string(45, '\x1b'), 3), "\\x1b\\x1b\\x1b...");
}
