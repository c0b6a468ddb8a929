// The bar menu: cursor keys with wrap-around, hot keys in either case, Enter, the record's
// positions and what stays on screen.
#include "packintro/PULLBARZ.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "pc/pascal.h"
#include "tests/support/machine_test.h"

namespace {

using namespace packintro;

using PULLBARZ::BARSREC;

constexpr pc::Keystroke Up{0, 0x48}, Down{0, 0x50}, Enter{13, 0x1C};

class Pullbar : public kiv_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        pc::pascal::start();
        pc::pascal::ClrScr();
        menu.MENUNAME = "Pick";
        menu.NUMCHOICES = 4;
        const char* labels[] = {" one  ", " two  ", " help ", " pick "};
        for (int i = 1; i <= 4; ++i) menu.CHOICE[static_cast<std::size_t>(i)] = labels[i - 1];
        menu.CHOICE[5] = " old  ";  // beyond NUMCHOICES: never shown
        menu.DEFCHOICE = 2;
        menu.KEYCMDS = "12HP";
    }
    std::uint8_t pull(const std::vector<pc::Keystroke>& keys, std::uint8_t showname = 0) {
        monitor.keys.clear();
        monitor.add(keys);
        return PULLBARZ::PULLBAR(10, 5, 3, 0, 15, 1, showname, menu);
    }
    BARSREC menu;
};

TEST_F(Pullbar, KeysChooseTheItemsTheyShould) {
    struct Case {
        const char* what;
        std::vector<pc::Keystroke> keys;
        std::uint8_t item;
        std::size_t left;  // keys not read
    };
    const Case cases[] = {
        {"Enter on the default", {Enter}, 2, 0},
        {"Up from item 1 wraps to the last", {Up, Up, Enter}, 4, 0},
        {"Down from the last wraps to item 1", {Down, Down, Down, Enter}, 1, 0},
        {"a hot key in lower case ends the menu at once", {{'h', 0x23}, Enter}, 3, 1},
        {"hot key P selects its own item; the bar does not move first", {{'p', 0x19}}, 4, 0},
        {"codes 128 and 129 move the bar, 133 is Enter", {{128, 0}, {128, 0}, {129, 0}, {133, 0}}, 1, 0},
        {"other keys leave the bar and the menu open", {{'x', 0x2D}, {' ', 0x39}, {0, 0x4B}, Enter}, 2, 0},
        {"an extended code that is a hot key's character is no hot key", {{0, '1'}, Enter}, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pull(c.keys), c.item) << c.what;
        EXPECT_EQ(monitor.keys.size() + static_cast<std::size_t>(pc::machine().keyboard().count()), c.left)
            << c.what;
        monitor.keys.clear();
        pc::machine().keyboard().reset();
    }
}

TEST_F(Pullbar, ItemsStayOnScreenWithTheBarOnTheChoiceAndTheRecordFilledIn) {
    EXPECT_EQ(pull({Down, Enter}), 3);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(menu.MENUX[static_cast<std::size_t>(i)], 10);
        EXPECT_EQ(menu.MENUY[static_cast<std::size_t>(i)], 5 + i);
        // Row 5 + i counted from 1 is row 4 + i counted from 0; column 10 is 9.
        EXPECT_EQ(row_text(4 + i).substr(9, 6), menu.CHOICE[static_cast<std::size_t>(i)]);
        EXPECT_EQ(attribute_at(9, 4 + i), i == 3 ? 0x1F : 0x03) << i;
        EXPECT_EQ(attribute_at(15, 4 + i), 0x07) << "the bar covers the label only";
    }
    EXPECT_EQ(row_text(4).substr(0, 40), std::string(40, ' ')) << "no title without SHOWNAME";
    EXPECT_EQ(row_text(9).substr(9, 6), std::string(6, ' ')) << "labels past NUMCHOICES are not shown";
    EXPECT_EQ(pc::pascal::TextAttr(), 0x0F);  // HIFG on black
}

TEST_F(Pullbar, ShownameWritesTheTitleInWhite) {
    EXPECT_EQ(pull({Enter}, 1), 2);
    EXPECT_EQ(row_text(4).substr(9, 4), "Pick");
    EXPECT_EQ(attribute_at(9, 4), 0x0F);
}

}  // namespace
