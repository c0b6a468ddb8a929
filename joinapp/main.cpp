#include "host/run.h"
#include "joinapp/APP.h"

// The mark by which DOS's exec knows this file for joinapp.
extern constexpr char JOINAPP_MARK[] = "KiV Pack 16 program:JOINAPP\x1A";
static_assert(pc::is_program_mark(JOINAPP_MARK, joinapp::PROGRAM.dos_name));

int main(int argc, char** argv) { return host::run_program(argc, argv, joinapp::PROGRAM); }
