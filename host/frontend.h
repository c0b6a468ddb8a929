// The one interface every frontend implements: the window, the terminal, the page and headless;
// and the one table of them, which --frontend=, the usage text and auto read. A frontend
// shows frames and hands over what the person did; the host loop (host::Session) decides when,
// paces the run to real time and plays the sound, so a new frontend brings only those two things.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

// The frontends' makers, each in the frontend's own library. Only the table below names them, and
// only those of the frontends the build has.
std::unique_ptr<Frontend> make_headless_frontend();
std::unique_ptr<Frontend> make_sdl_frontend();       // fails to open, saying why, without a display
std::unique_ptr<Frontend> make_terminal_frontend();  // fails to open, saying why, without a terminal
std::unique_ptr<Frontend> make_web_frontend();       // fails to open outside a browser page
struct Options;
std::unique_ptr<Frontend> make_door_frontend(const Options& options);  // a BBS caller on stdio or a socket

class AudioSink;

// Whether auto tries a frontend here and now: false passes it by, with why when a person would
// want to know (empty: nothing to say, as with no display named).
using AutoLook = bool (*)(std::string& why);

// One frontend in the table: what it is called, how it is made or why this build cannot, whether
// and when auto tries it, and what plays its sound for a person.
struct FrontendEntry {
    std::string_view name = {};       // as --frontend= takes it; empty for one only auto reaches (the page)
    std::string_view label = {};      // what the usage's word on auto calls it
    std::string_view auto_rule = {};  // when auto takes it, as the README's --frontend row says
    std::unique_ptr<Frontend> (*make)() = nullptr;  // null: this build has not got it
    // Or made from the options, for a frontend they tell where to go (the door's caller).
    std::unique_ptr<Frontend> (*make_from)(const Options&) = nullptr;
    std::string_view absent = {};   // and that is why
    int auto_order = 0;             // auto tries the entries from 1 up; 0: never
    AutoLook auto_looks = nullptr;  // null: auto always tries it
    bool tells_passing = false;     // a person sits at it: auto says why when it passes it by
    std::unique_ptr<AudioSink> (*sound)() = nullptr;  // null: silent
};

std::span<const FrontendEntry> frontend_table();
// The entry --frontend=NAME picks; null when none has that name.
const FrontendEntry* find_frontend(std::string_view name);
// The entries auto tries, in its order.
std::vector<const FrontendEntry*> auto_frontends();
// The frontend made and opened; null with its reason when it cannot start here, or at all in
// this build.
std::unique_ptr<Frontend> open_frontend(const FrontendEntry& entry, const Options& options, std::string& why);
std::unique_ptr<Frontend> open_frontend(const FrontendEntry& entry, std::string& why);

// The --frontend= choices as the usage text and the README's row of options spell them.
std::string frontend_usage();
std::string frontend_readme_row();

}  // namespace host
