#include "flames/FLAMES.h"
#include "host/run.h"
#include "netapp/NETAPP.h"

// The mark by which DOS's exec knows this file for netapp.
extern constexpr char NETAPP_MARK[] = "KiV Pack 16 program:NETAPP\x1A";
static_assert(pc::is_program_mark(NETAPP_MARK, NETAPP_PROGRAM.dos_name));

int main(int argc, char** argv) {
    // The fire demo runs inside netapp's machine when netapp starts it.
    pc::register_program(FLAMES_PROGRAM);
    return host::run_program(argc, argv, NETAPP_PROGRAM);
}
