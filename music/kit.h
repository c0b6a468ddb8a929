// What the two kits share on the machine side.
#pragma once

#include <cstdint>
#include <span>

#include "pc/memory.h"

namespace music {

// Every kit call starts here: after a new boot the player and both kits start afresh, and the
// player is made the machine's sound source (it is from start-up on; this renews it).
void attach_player();

// Copies bytes into DOS memory from the start of a heap block, across as many segments as needed.
void put_in_memory(pc::far_ptr block, std::span<const std::uint8_t> bytes);

// Back to power-on for the player and both kits, without touching the heap: a new run on a
// rebooted machine, whose heap no longer knows the old blocks.
void reset_music();

void forget_minimod();
void forget_goldplay();

}  // namespace music
