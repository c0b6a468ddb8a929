// The one interface every frontend implements: the window, the terminal and headless. A frontend
// shows frames and hands over what the person did; the host loop (host::Session) decides when,
// paces the run to real time and plays the sound, so a new frontend brings only those two things.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/pacing.h"
#include "pc/keyboard.h"

namespace pc {
class Machine;
}

namespace host {

// What the person did since the last look.
struct Input {
    std::vector<pc::KeyEvent> keys;  // as the keyboard sent them, oldest first
    bool stop = false;               // the window was closed, or the process was asked to end
    bool resumed = false;            // back from a suspension: real time starts again from now
};

class Frontend {
public:
    virtual ~Frontend() = default;
    // The machine has booted; open the window or take over the terminal.
    virtual bool open(std::string& error) = 0;
    // A person is there: the run keeps real time, goes on while the program waits for a key
    // with the script used up, and plays its sound on the host's device.
    virtual bool interactive() const = 0;
    // A window keeps the program's last screen open under a DOS prompt until a key or a close,
    // as the screen stayed in DOS; a terminal leaves it above the shell's prompt instead.
    virtual bool keeps_last_screen() const { return false; }
    // The sound goes to the host's device; a door's caller is elsewhere.
    virtual bool plays_sound() const { return interactive(); }
    // A folder of its own to be the PC's disk instead of the one the run was started in.
    virtual std::filesystem::path disk_folder() const { return {}; }
    // The program has ended by itself and closed its files; a frontend that keeps the last
    // screen is told so before the prompt waits, to hand over what the run has written.
    virtual void program_ended() {}
    // The refresh period of a display slower than the VGA, whose every refresh then shows the
    // two frames around it mixed by time; 0 for a display that can show each frame.
    virtual std::int64_t refresh_ns() const { return 0; }
    // A frame boundary: take in what changed in the VGA state. Nothing is shown yet.
    virtual void take_frame(const pc::Machine& machine, std::uint64_t number) = 0;
    // Show the frame taken, `weight`/256 of the way from the one before it.
    virtual void present(int weight) = 0;
    // The frame taken is what the screen shows already: presenting it would change nothing.
    virtual bool still() const { return false; }
    // Waits until `when`, or less when the person does something first (a key, closing the
    // window): true then, and what they did is handed over by the next collect().
    virtual bool wait_for_person(Pacer::clock::time_point when) {
        wait_until(when);
        return false;
    }
    // Hand over the input that arrived since the last call.
    virtual void collect(Input& input) = 0;
    // The run is over: give back the terminal, close the window. `stopped`: it was ended from
    // outside (interrupted, a limit), and a message about that follows below the last screen.
    virtual void close(const pc::Machine& machine, bool stopped) = 0;
};

std::unique_ptr<Frontend> make_headless_frontend();
std::unique_ptr<Frontend> make_sdl_frontend();       // null when built without SDL
std::unique_ptr<Frontend> make_terminal_frontend();  // fails to open, saying why, without a terminal
std::unique_ptr<Frontend> make_web_frontend();       // fails to open outside a browser page
struct Options;
std::unique_ptr<Frontend> make_door_frontend(const Options& options);  // a BBS caller on stdio or a socket

}  // namespace host
