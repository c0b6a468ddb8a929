// The machine fixture: every test starts on a freshly booted machine whose C: is a folder of its
// own, watched by a scripted monitor; it reads the text screen and the files the program left.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keys.h"
#include "pc/machine.h"
#include "scripted_monitor.h"

namespace kiv_test {

class MachineTest : public ::testing::Test {
protected:
    // `program_name` as typed at the boot screen's prompt.
    explicit MachineTest(std::string program_name = "TEST") : program_name_(std::move(program_name)) {}

    void SetUp() override;
    void TearDown() override;

    // Boots again with another configuration (a smaller heap, say), on the same folder; the
    // monitor stays, with what it has kept so far.
    void reboot(pc::MachineConfig config);

    // The files of the machine's C: folder, by host name.
    std::filesystem::path path(const std::string& host_name) const { return folder / host_name; }
    void make_file(const std::string& host_name, std::string_view content) const;
    std::string file(const std::string& host_name) const;  // empty when there is none
    // The host names in the folder (or a folder in it), sorted.
    std::vector<std::string> listing(const std::string& sub = {}) const;
    // Copies a file of the built pack (a module, the driver, a program) into the folder.
    void from_pack(const std::string& name) const;

    // Page 0 of the text screen: characters of a row from `column` on (past column 79 the next
    // row's), one cell's character and attribute, the BIOS cursor and its start and stop lines.
    static std::string row_text(int row, int column = 0, int count = 80);
    static std::uint8_t char_at(int column, int row);
    static std::uint8_t attribute_at(int column, int row);
    static Cursor cursor();
    static std::pair<int, int> cursor_shape();

    // What the host would hear (stereo samples at `host_rate`) over the next stretch of virtual
    // time, the clock moved on a frame at a time as a running program moves it.
    static std::vector<float> listen(pc::nanoseconds duration, int host_rate);

    // Keys for the monitor to type: characters with no scan code, and one keystroke.
    void type(std::string_view text);
    void press(std::uint8_t character, std::uint8_t scan) { monitor.add({character, scan}); }

    std::filesystem::path folder;
    ScriptedMonitor monitor;

private:
    std::string program_name_;
};

// A disk with `bytes` of room left, for as long as it lives: no file this process writes grows
// beyond that, and a write past it comes back short (the file-size limit, with its signal
// ignored), as the host's write does on a full disk.
class DiskRoom {
public:
    explicit DiskRoom(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
        saved_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~DiskRoom() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_signal_);
    }
    DiskRoom(const DiskRoom&) = delete;
    DiskRoom& operator=(const DiskRoom&) = delete;

private:
    rlimit saved_{};
    void (*saved_signal_)(int) = SIG_DFL;
};

}  // namespace kiv_test
