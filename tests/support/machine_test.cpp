#include "machine_test.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/memory.h"
#include "pc/sound.h"
#include "scenario.h"

namespace kiv_test {

namespace fs = std::filesystem;

void MachineTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps runs from other build folders out of each other's way.
    std::string name =
        "kiv-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name();
    for (char& c : name) c = c == '/' ? '_' : c;
    folder = fs::temp_directory_path() / name;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    pc::MachineConfig config;
    config.program_name = program_name_;
    reboot(config);
}

void MachineTest::TearDown() {
    pc::machine().dos().close_all();
    pc::machine().set_monitor(nullptr);
    std::error_code ignored;
    // A test may have taken the owner's rights away to see a write fail.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
}

void MachineTest::reboot(pc::MachineConfig config) {
    if (config.program_name.empty()) config.program_name = program_name_;
    pc::machine().set_monitor(nullptr);  // the trace starts on the booted machine
    pc::machine().boot(config);
    pc::machine().dos().reset(folder);
    pc::machine().set_monitor(&monitor);
}

void MachineTest::make_file(const std::string& host_name, std::string_view content) const {
    std::ofstream(path(host_name), std::ios::binary) << content;
}

std::string MachineTest::file(const std::string& host_name) const {
    std::ifstream in(path(host_name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void MachineTest::from_pack(const std::string& name) const {
    ASSERT_TRUE(fs::is_regular_file(pack_dir() / name)) << "the build writes " << name << " into the pack";
    fs::copy_file(pack_dir() / name, path(name), fs::copy_options::overwrite_existing);
}

std::vector<std::string> MachineTest::listing(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sub.empty() ? folder : folder / sub)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::uint8_t MachineTest::char_at(int column, int row) {
    return pc::peekb(pc::text_segment, static_cast<std::uint16_t>((row * 80 + column) * 2));
}

std::uint8_t MachineTest::attribute_at(int column, int row) {
    return pc::peekb(pc::text_segment, static_cast<std::uint16_t>((row * 80 + column) * 2 + 1));
}

std::string MachineTest::row_text(int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c) text += static_cast<char>(char_at(c, row));
    return text;
}

Cursor MachineTest::cursor() {
    Cursor c;
    std::uint8_t start = 0, end = 0;
    pc::bios::get_cursor_position(0, c.column, c.row, start, end);
    return c;
}

std::pair<int, int> MachineTest::cursor_shape() {
    Cursor c;
    std::uint8_t start = 0, end = 0;
    pc::bios::get_cursor_position(0, c.column, c.row, start, end);
    return {start, end};
}

std::vector<float> MachineTest::listen(pc::nanoseconds duration, int host_rate) {
    std::vector<float> out;
    if (pc::machine().sound_source() == nullptr) {
        ADD_FAILURE() << "nothing is attached to the machine's sound output";
        return out;
    }
    pc::Clock& clock = pc::machine().clock;
    const pc::nanoseconds end = clock.now() + duration;
    while (clock.now() < end) {
        clock.advance(std::min(pc::frame_ns, end - clock.now()));
        pc::machine().sound_source()->render_until(clock.now(), host_rate, out);
    }
    return out;
}

void MachineTest::type(std::string_view text) {
    for (const char c : text) monitor.add({static_cast<std::uint8_t>(c), 0});
}

}  // namespace kiv_test
