// What the two kits share on the machine side.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pc/memory.h"

namespace music {

// Every kit call starts here: the current machine's player is made its sound source (it is from
// the machine's start on; this renews it). Each boot starts the player and both kits afresh. The
// player and the kits' state are the machine's own.
void attach_player();

// Copies bytes into DOS memory from the start of a heap block, across as many segments as needed.
void put_in_memory(pc::far_ptr block, std::span<const std::uint8_t> bytes);

// Back to power-on for the current machine's player and both kits, without touching the heap: a
// new run on a rebooted machine, whose heap no longer knows the old blocks.
void reset_music();

// Reads a whole module file through DOS; false when it cannot be opened or read, is no file of
// the disk (a pipe, a device), or is larger than conventional memory could ever hold.
bool read_module_file(std::string_view name, std::vector<std::uint8_t>& bytes);

void forget_minimod();
void forget_goldplay();

}  // namespace music
