// The last text screen for the terminal the program was started from, as a DOS screen stays
// above the prompt after a program ends: the terminal frontend leaves it on the normal screen,
// the window prints it when it was started from a terminal.
#pragma once

#include <string>

namespace pc {
class Machine;
}

namespace host {

// Its rows down to the cursor or the last one with anything on it, cut to `columns`, in 24-bit
// colour, with the cursor left where DOS would go on; for a run ended from outside
// (`stopped`), at the start of the line below the last row, so that what is said about it
// does not land inside the picture. Empty when the screen is not in a text mode.
std::string closing_screen(const pc::Machine& machine, int columns, bool stopped = false);

// The closing screen on standard output, when that is a terminal.
void print_closing_screen(const pc::Machine& machine, bool stopped);

}  // namespace host
