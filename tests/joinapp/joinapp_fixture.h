// joinapp's routines on a machine booted as joinapp, with the shared fixture's monitor, screen
// and folder (tests/support).
#pragma once

#include "joinapp/APP.h"
#include "tests/support/machine_test.h"

namespace joinapp_test {

using namespace joinapp;
using kiv_test::Cursor;
using kiv_test::Keystroke;
using kiv_test::text;
namespace key = kiv_test::key;

class JoinappTest : public kiv_test::MachineTest {
protected:
    JoinappTest() : MachineTest("JOINAPP") {}
};

}  // namespace joinapp_test
