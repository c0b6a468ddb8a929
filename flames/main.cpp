#include "flames/FLAMES.h"
#include "host/run.h"

// The mark by which DOS's exec knows this file for the pack's fire demo.
extern constexpr char FLAMES_MARK[] = "KiV Pack 16 program:FLAMES\x1A";
static_assert(pc::is_program_mark(FLAMES_MARK, flames::PROGRAM.dos_name));

int main(int argc, char** argv) { return host::run_program(argc, argv, flames::PROGRAM); }
