// The one interface every frontend implements: the window, the terminal and headless.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pc {
class Machine;
}

namespace host {

class Frontend {
public:
    virtual ~Frontend() = default;
    // The machine has booted; open the window or take over the terminal.
    virtual bool open(std::string& error) = 0;
    // A frame boundary: show the VGA state and, for real-time frontends, sleep until real time
    // has caught up with virtual time. Returns false when the user closed the window (the run
    // then stops as interrupted).
    virtual bool frame(const pc::Machine& machine, std::uint64_t number) = 0;
    // Host input that arrived since the last call goes into the BIOS buffer (respecting its
    // fullness rules through Keyboard::press).
    virtual void poll_input(pc::Machine& machine) = 0;
    // While the program blocks on a key: true if a person can still type (window, terminal).
    virtual bool interactive() const = 0;
    // Interleaved stereo samples at `audio_rate()` for the frame just passed.
    virtual void audio(std::span<const float> stereo) { (void)stereo; }
    virtual int audio_rate() const { return 44100; }
    // The run is over: restore the terminal, print the last text screen, close the window.
    virtual void close(const pc::Machine& machine) = 0;
};

std::unique_ptr<Frontend> make_headless_frontend();
std::unique_ptr<Frontend> make_sdl_frontend();       // null when built without SDL
std::unique_ptr<Frontend> make_terminal_frontend();  // null when there is no terminal

}  // namespace host
