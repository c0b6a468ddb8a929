#include "host/run.h"
#include "joinapp/APP.h"

int main(int argc, char** argv) { return host::run_program(argc, argv, {"JOINAPP", MAIN}); }
