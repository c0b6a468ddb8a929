// The line editor, driven key by key on a booted machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "joinapp/APP.h"
#include "joinapp/TEXT.h"
#include "tests/joinapp/joinapp_fixture.h"

namespace joinapp_test {
namespace {

const char* const PHONE = "[   ]   \xF9    ";

std::vector<Keystroke> operator+(std::vector<Keystroke> a, const std::vector<Keystroke>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Keystroke> operator+(std::vector<Keystroke> a, Keystroke k) {
    a.push_back(k);
    return a;
}
std::vector<Keystroke> operator+(Keystroke k, std::vector<Keystroke> a) {
    a.insert(a.begin(), k);
    return a;
}

class InputStr : public JoinappTest {
protected:
    // Runs one field at POS entry `entry` and returns the answer.
    std::string edit(const char* mask, int len, const std::vector<Keystroke>& keys, int& result,
                     std::int8_t entry = 0, std::uint8_t blank = 0xFA, std::uint8_t col = 0x08) {
        monitor.add(keys);
        DS().LIB = 0;
        DS().QST = entry;
        SETTXTCOLOR(0x0F);
        char str[128];
        for (char& c : str) c = '#';  // the editor must clear what it uses
        result = INPUTSTR(mask, str, static_cast<std::int8_t>(len), blank, col);
        return std::string(str);
    }
};

struct EditCase {
    const char* name;
    const char* mask;
    int len;
    std::vector<Keystroke> keys;
    std::string answer;
    int result;
};

class InputStrCases : public InputStr, public ::testing::WithParamInterface<EditCase> {};

TEST_P(InputStrCases, DeliversTheAnswer) {
    const EditCase& c = GetParam();
    int result = -1;
    EXPECT_EQ(edit(c.mask, c.len, c.keys, result), c.answer);
    EXPECT_EQ(result, c.result);
}

const std::string B3 = "   ", B5 = "     ", B24(24, ' ');

INSTANTIATE_TEST_SUITE_P(
    LineEditor, InputStrCases,
    ::testing::Values(
        EditCase{"EnterOnUntouchedField", B24.c_str(), 23, {key::Enter}, "", 0},
        EditCase{"EscKeepsWhatWasTyped", B24.c_str(), 23, text("ab") + key::Esc, "ab", 1},
        EditCase{"PhoneStartsWithBracket", PHONE, 13, {key::Enter}, "[", 0},
        EditCase{"PhoneAddsBracketAfterThreeDigits", PHONE, 13, text("555") + key::Enter, "[555]", 0},
        EditCase{"PhoneFillsTheTemplate", PHONE, 13, text("5551234567") + key::Enter,
                 "[555]123\xF9"
                 "4567",
                 0},
        EditCase{"FullAnswerIgnoresMoreTyping", PHONE, 13, text("555123456789") + key::Enter,
                 "[555]123\xF9"
                 "4567",
                 0},
        EditCase{"BackspaceTakesFixedCharacterAndTheOneBefore", PHONE, 13,
                 text("555") + key::Bksp + key::Enter, "[55", 0},
        EditCase{"BackspaceOverDotOfNumber", PHONE, 13, text("555987") + key::Bksp + key::Enter, "[555]98",
                 0},
        EditCase{"BackspaceInTheMiddle", B5.c_str(), 5,
                 text("abcd") + key::Left + key::Left + key::Bksp + key::Enter, "acd", 0},
        EditCase{"BackspaceAtStartIgnored", B5.c_str(), 5, key::Bksp + text("a") + key::Enter, "a", 0},
        EditCase{"HomeNeverStaysOnLeadingBracket", PHONE, 13,
                 text("555") + key::Home + text("9") + key::Enter, "[955]", 0},
        EditCase{"LeftSkipsFixedCharacters", PHONE, 13,
                 text("5551") + key::Left + key::Left + text("9") + key::Enter, "[559]1", 0},
        EditCase{"InsertWithRoom", B5.c_str(), 5, text("ac") + key::Left + key::Ins + text("b") + key::Enter,
                 "abc", 0},
        EditCase{"InsertIntoFullAnswerReplaces", B3.c_str(), 3,
                 text("abc") + key::Home + key::Ins + text("x") + key::Enter, "xbc", 0},
        EditCase{"InsertTwiceIsOverwriteAgain", B5.c_str(), 5,
                 text("ab") + key::Home + key::Ins + key::Ins + text("x") + key::Enter, "xb", 0},
        EditCase{"RightStopsAtEndOfText", B5.c_str(), 5,
                 text("ab") + key::Home + key::Right + key::Right + key::Right + text("c") + key::Enter,
                 "abc", 0},
        EditCase{"EndGoesAfterText", B5.c_str(), 5,
                 text("abc") + key::Home + key::End + text("d") + key::Enter, "abcd", 0},
        EditCase{"DeletePullsTextLeft", B5.c_str(), 5, text("abc") + key::Home + key::Del + key::Enter, "bc",
                 0},
        EditCase{"DeleteAtEndIgnored", B5.c_str(), 5, text("ab") + key::Del + key::Enter, "ab", 0},
        EditCase{"TabAndCtrlHAreCharacters", B5.c_str(), 5,
                 std::vector<Keystroke>{key::Tab, key::CtrlH, key::Enter}, "\t\b", 0},
        EditCase{"FunctionKeysIgnored", B5.c_str(), 5, key::F1 + text("a") + key::Enter, "a", 0},
        EditCase{"ResolutionTemplate", "    x    ", 9, text("1024768") + key::Enter, "1024x768", 0},
        EditCase{"TwoCharacterField", "  ", 2, text("123") + key::Enter, "12", 0}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

TEST_F(InputStr, TakesTheNextPositionEvenWhenNothingIsTyped) {
    int result = -1;
    edit(B5.c_str(), 5, {key::Enter}, result, 9);
    EXPECT_EQ(DS().QST, 10);
    EXPECT_EQ(DS().X, 63);
    EXPECT_EQ(DS().Y, 8);
    edit(B5.c_str(), 5, {key::Enter}, result, DS().QST);
    EXPECT_EQ(DS().QST, 11);
    EXPECT_EQ(DS().Y, 9);
}

TEST_F(InputStr, DrawsTypedTextInTheCurrentColourAtTheField) {
    int result = -1;
    edit(B5.c_str(), 5, text("Hi") + key::Enter, result, 2);  // (16, 10)
    EXPECT_EQ(row_text(10, 16, 2), "Hi");
    EXPECT_EQ(attribute_at(16, 10), 0x0F);
    EXPECT_EQ(attribute_at(17, 10), 0x0F);
}

TEST_F(InputStr, BackspaceShowsTemplateAgainInFreedCells) {
    int result = -1;
    edit(PHONE, 13, text("555") + key::Bksp + key::Enter, result, 3);  // (16, 12)
    EXPECT_EQ(row_text(12, 16, 3), "[55");
    EXPECT_EQ(char_at(19, 12), 0xFA);
    EXPECT_EQ(attribute_at(19, 12), 0x08);
    EXPECT_EQ(char_at(20, 12), ']');
    EXPECT_EQ(attribute_at(20, 12), 0x08);
}

TEST_F(InputStr, DeleteShowsBlankAtTheEndAndKeepsTheCursor) {
    int result = -1;
    edit(B5.c_str(), 5, text("abc") + key::Home + key::Right + key::Del + key::Enter, result, 15, ' ', 0x0F);
    EXPECT_EQ(row_text(4, 3, 3), "ac ");
    EXPECT_EQ(attribute_at(5, 4), 0x0F);
    // The last wait, after Delete, had the cursor where it was: on the 'c' now.
    EXPECT_EQ(cursor().column, 4);
}

TEST_F(InputStr, CursorWaitsOnlyOnInputPositions) {
    int result = -1;
    edit(PHONE, 13, text("5551234567") + key::Enter, result, 3);
    ASSERT_FALSE(monitor.cursor_at_wait.empty());
    EXPECT_EQ(monitor.cursor_at_wait.front().column, 16 + 1);
    for (const Cursor& c : monitor.cursor_at_wait) {
        const int index = c.column - 16;
        EXPECT_EQ(c.row, 12);
        ASSERT_GE(index, 0);
        ASSERT_LE(index, 13);
        if (index < 13) {
            EXPECT_EQ(PHONE[index], ' ') << "cursor on a fixed character at " << index;
        }
    }
}

TEST_F(InputStr, CursorAfterThreeDigitsStandsPastTheBracket) {
    int result = -1;
    edit(PHONE, 13, text("555") + key::Enter, result, 3);
    ASSERT_EQ(monitor.cursor_at_wait.size(), 4u);  // before each of the four keys
    EXPECT_EQ(monitor.cursor_at_wait[3].column, 16 + 5);
}

TEST_F(InputStr, InsertShapesTheCursorAndIsOffAtTheNextField) {
    int result = -1;
    edit(B5.c_str(), 5, std::vector<Keystroke>{key::Ins, key::Enter}, result);
    EXPECT_EQ(cursor_shape(), std::make_pair(0, 7));
    // A new field starts in overwrite mode with the thin cursor.
    EXPECT_EQ(edit(B5.c_str(), 5, text("ab") + key::Home + text("x") + key::Enter, result), "xb");
    EXPECT_EQ(cursor_shape(), std::make_pair(7, 7));
    edit(B5.c_str(), 5, std::vector<Keystroke>{key::Ins, key::Ins, key::Enter}, result);
    EXPECT_EQ(cursor_shape(), std::make_pair(7, 7));
}

}  // namespace
}  // namespace joinapp_test
