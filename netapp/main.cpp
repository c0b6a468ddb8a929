#include "flames/FLAMES.h"
#include "host/run.h"
#include "netapp/NETAPP.h"

// The mark by which DOS's exec knows this file for netapp.
extern constexpr char NETAPP_MARK[] = "KiV Pack 16 program:NETAPP\x1A";
static_assert(pc::is_program_mark(NETAPP_MARK, netapp::PROGRAM.dos_name));

// The fire demo runs inside netapp's machine when netapp starts it.
int main(int argc, char** argv) { return host::run_program(argc, argv, netapp::PROGRAM, {flames::PROGRAM}); }
