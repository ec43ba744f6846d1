/*
 * Pins the two text helpers with tables of input and expected output. Trim strips blanks and
 * control characters from the ends only, while EscapeControls turns control characters and
 * direction overrides into visible backslash text. One loop runs each table and prints the input
 * of a row that fails.
 */
#include "common/Text.h"

#include <gtest/gtest.h>

using kestrel::EscapeControls;
using kestrel::Trim;

TEST(Text, TrimRemovesBlanksAndControlCharactersOnBothSides) {
    // Inner blanks survive, so both blanks in "a  b" stay, and an input of blanks alone comes back
    // empty.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("   "), QStringLiteral("")},
        {QStringLiteral(" \t\r\nعلی رضا\r\n"), QStringLiteral("علی رضا")},
        {QStringLiteral("a  b"), QStringLiteral("a  b")},
        {QStringLiteral("\x01x\x1f"), QStringLiteral("x")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trim(c.in), c.out) << c.in.toStdString();
}

TEST(Text, EscapeControlsLeavesNoCharacterThatMovesTheCursorOrCommandsATerminal) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("تبلت سالن ۱\u200c"), QStringLiteral("تبلت سالن ۱\u200c")},
        {QStringLiteral("a\nremote action 999 marked done at FAKE"),
         QStringLiteral("a\\nremote action 999 marked done at FAKE")},
        {QStringLiteral("x\r\ty"), QStringLiteral("x\\r\\ty")},
        {QStringLiteral("\x1b[2J\x1b]0;title\x07"), QStringLiteral("\\x1b[2J\\x1b]0;title\\x07")},
        {QString(QChar(0)) + QStringLiteral("z"), QStringLiteral("\\x00z")},
        {QStringLiteral("\x7f\u009b\u2028"), QStringLiteral("\\x7f\\x9b\\u{2028}")},
        {QStringLiteral("C:\\path"), QStringLiteral("C:\\path")},
        // A right-to-left override in a device title would turn the rest of the line around.
        {QStringLiteral("tablet\u202E1 order"), QStringLiteral("tablet\\u{202e}1 order")},
        {QStringLiteral("\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069"),
         QStringLiteral("\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{2066}\\u{2067}\\u{2068}"
                        "\\u{2069}")},
        // The marks and joiners of Persian text are no controls.
        {QStringLiteral("\u200E\u200F\u200D"), QStringLiteral("\u200E\u200F\u200D")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControls(c.in), c.out) << c.in.toStdString();
}
