// netapp's program flow on a booted machine, where a whole run cannot show it: what the run-time
// takes from the DOS screen it was started on.
#include "netapp/NETAPP.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/machine.h"
#include "tests/support/machine_test.h"

namespace {

using namespace netapp;

namespace key = kiv_test::key;

class NetappFlow : public kiv_test::MachineTest {
protected:
    NetappFlow() : MachineTest("NETAPP") {}
};

TEST_F(NetappFlow, TextModeGivesBackTheColourTheDosScreenHadUnderTheCursor) {
    // A coloured DOS prompt: the cell the program starts on (column 1, row 2) is yellow on blue.
    ASSERT_EQ(cursor().row, 1);
    ASSERT_EQ(cursor().column, 0);
    pc::pokeb(pc::text_segment, (1 * 80 + 0) * 2 + 1, 0x1E);
    monitor.add(key::Enter);           // the opening note
    monitor.add(kiv_test::text("p"));  // no sound
    monitor.add(key::Enter);           // the title; the file name is never typed
    EXPECT_THROW(MAIN(), pc::RunStopped);
    // The opening screen drew over that cell before the first prompt, yet the switch back to
    // 80 x 25 takes the colour from the screen as the program found it.
    EXPECT_EQ(row_text(0, 0, 13), "Save App as: ");
    EXPECT_EQ(attribute_at(0, 0), 0x1E);
    EXPECT_EQ(attribute_at(79, 24), 0x1E) << "the screen is cleared in it too";
}

}  // namespace
