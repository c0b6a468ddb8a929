#include "host/run.h"
#include "packintro/TORKIV.h"

int main(int argc, char** argv) { return host::run_program(argc, argv, packintro::PROGRAM); }
