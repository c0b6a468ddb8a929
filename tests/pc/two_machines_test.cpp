// Two machines in one process, each running a program of the pack with its own screen, folder and
// music: side by side on two threads, or one run whole in the middle of the other's. Each ends
// exactly as it ends alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "flames/FLAMES.h"
#include "joinapp/APP.h"
#include "netapp/NETAPP.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/sound.h"
#include "tests/support/keys.h"
#include "tests/support/scenario.h"
#include "tests/support/scripted_monitor.h"

namespace {

namespace fs = std::filesystem;
namespace key = kiv_test::key;
using Keys = std::vector<kiv_test::ScriptedMonitor::Item>;

constexpr int sound_rate = 11'025;

// A program with what it needs on its machine and disk, and the keys it is given.
struct Program {
    pc::ProgramInfo info;
    std::vector<pc::ProgramInfo> starts;
    std::vector<std::string> pack_files;
    Keys keys;
};

// All a run leaves: its exit code, the screen at each frame and at the end, the files it wrote,
// the trace and the sound.
struct Outcome {
    int code = -1;
    pc::VideoMode mode = pc::VideoMode::text;
    std::vector<std::uint64_t> pictures;  // a hash of the screen's memory at each frame
    std::vector<std::uint8_t> screen;
    std::map<std::string, std::string> files;
    std::vector<std::string> trace;
    std::vector<float> sound;
};

std::span<const std::uint8_t> shown(const pc::Machine& machine) {
    const bool text = machine.vga.mode() != pc::VideoMode::graphics;
    return machine.memory.linear_view(text ? pc::text_memory : pc::graphics_memory, text ? 4000 : 64000);
}

std::uint64_t hash(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3u;
    return h;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Boots `machine` for the program in `folder` and runs it, as the host runs a program; `on_frame`
// is called at each of its frames.
Outcome run(pc::Machine& machine, const Program& program, const fs::path& folder,
            const std::function<void(std::uint64_t)>& on_frame = {}) {
    const pc::MachineScope on(machine);
    kiv_test::copy_from_pack(folder, program.pack_files);
    for (const pc::ProgramInfo& other : program.starts) machine.register_program(other);
    machine.register_program(program.info);
    pc::MachineConfig config;
    config.program_name = std::string(program.info.dos_name);
    machine.boot(config);
    machine.dos().reset(folder);

    Outcome out;
    kiv_test::ScriptedMonitor monitor;
    monitor.keys.assign(program.keys.begin(), program.keys.end());
    monitor.on_frame = [&](std::uint64_t frame) {
        if (machine.sound_source() != nullptr)
            machine.sound_source()->render_until(machine.clock.now(), sound_rate, out.sound);
        out.pictures.push_back(hash(shown(machine)));
        if (on_frame) on_frame(frame);
    };
    machine.set_monitor(&monitor);
    try {
        program.info.entry();
        out.code = 0;
    } catch (const pc::ProgramExit& exit) {
        out.code = exit.code;
    } catch (const pc::RunStopped& stop) {
        out.code = stop.code;
    }
    machine.dos().close_all();
    machine.set_monitor(nullptr);

    out.mode = machine.vga.mode();
    const auto view = shown(machine);
    out.screen.assign(view.begin(), view.end());
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(program.pack_files.begin(), program.pack_files.end(), name) == program.pack_files.end())
            out.files[name] = read_all(entry.path());
    }
    out.trace = monitor.lines();
    return out;
}

Outcome run_alone(const Program& program, const fs::path& folder) {
    pc::Machine machine;
    return run(machine, program, folder);
}

void expect_same(const Outcome& alone, const Outcome& beside, const std::string& what) {
    EXPECT_EQ(beside.code, alone.code) << what;
    EXPECT_EQ(beside.mode, alone.mode) << what;
    EXPECT_TRUE(beside.pictures == alone.pictures) << what << ": the pictures differ";
    EXPECT_TRUE(beside.screen == alone.screen) << what << ": the last screen differs";
    EXPECT_EQ(beside.files, alone.files) << what;
    EXPECT_EQ(beside.trace, alone.trace) << what;
    EXPECT_EQ(beside.sound.size(), alone.sound.size()) << what;
    EXPECT_TRUE(beside.sound == alone.sound) << what << ": the sound differs";
}

bool heard(const Outcome& outcome) {
    return std::any_of(outcome.sound.begin(), outcome.sound.end(), [](float s) { return s != 0.0f; });
}

Keys keys(std::initializer_list<pc::Keystroke> list) {
    Keys out;
    for (const pc::Keystroke k : list) out.push_back({k});
    return out;
}

void add_text(Keys& keys, std::string_view text) {
    for (const pc::Keystroke k : kiv_test::text(text)) keys.push_back({k});
}

// joinapp with the Sound Blaster playing: the coder form, left after its handle and name.
Program joinapp_program() {
    Program p{joinapp::PROGRAM, {}, {"KiV-APP.MOD"}, keys({key::Down, key::Enter})};
    p.keys.push_back({key::Enter, 140});  // the logo, after two seconds of music
    for (const pc::Keystroke k : {key::Down, key::Down, key::Down, key::Enter}) p.keys.push_back({k});
    add_text(p.keys, "night.owl");
    p.keys.push_back({key::Enter});
    add_text(p.keys, "Ada Byron");
    for (const pc::Keystroke k : {key::Enter, key::Esc, key::Esc}) p.keys.push_back({k});
    return p;
}

// netapp with its music, the whole questionnaire and the fire demo it starts.
Program netapp_program() {
    Program p{netapp::PROGRAM, {flames::PROGRAM}, {"vur.mod", "flames.exe"}, keys({key::Enter})};
    add_text(p.keys, "h");
    p.keys.push_back({key::Enter});
    add_text(p.keys, "FD-vur.app");
    for (int k = 0; k < 20; ++k) p.keys.push_back({key::Enter});
    p.keys.push_back({key::Esc, 2400});  // out of the fire, a while after it started
    p.keys.push_back({key::Enter});
    return p;
}

Program flames_program() { return {flames::PROGRAM, {}, {}, {{key::Esc, 200}}}; }

TEST(TwoMachines, TwoProgramsWithMusicOnTwoThreadsEachEndAsTheyDoAlone) {
    const fs::path dir = kiv_test::fresh_folder("side_by_side");
    const Program first = joinapp_program();
    const Program second = netapp_program();
    fs::create_directories(dir / "a1");
    fs::create_directories(dir / "b1");
    const Outcome first_alone = run_alone(first, dir / "a1");
    const Outcome second_alone = run_alone(second, dir / "b1");
    // What the two runs show, so that the comparison below compares something.
    ASSERT_TRUE(heard(first_alone));
    ASSERT_TRUE(heard(second_alone));
    ASSERT_EQ(first_alone.files.count("nightowl.APP"), 1u);
    ASSERT_EQ(second_alone.files.count("FD-vur.app"), 1u);
    ASSERT_NE(std::count(second_alone.trace.begin(), second_alone.trace.end(),
                         R"({"ev":"exit","path":"flames.exe","code":0})"),
              0);

    fs::create_directories(dir / "a2");
    fs::create_directories(dir / "b2");
    Outcome first_beside, second_beside;
    std::thread one([&] {
        pc::Machine machine;
        first_beside = run(machine, first, dir / "a2");
    });
    std::thread two([&] {
        pc::Machine machine;
        second_beside = run(machine, second, dir / "b2");
    });
    one.join();
    two.join();
    expect_same(first_alone, first_beside, "joinapp");
    expect_same(second_alone, second_beside, "netapp");
}

// The same program on both machines, the second run whole at one frame of the first: neither
// sees the other's globals, music or screen.
TEST(TwoMachines, TheSameProgramRunWithinAnotherRunOfItEndsAsAlone) {
    const fs::path dir = kiv_test::fresh_folder("nested");
    struct Case {
        std::string name;
        Program program;
        std::uint64_t at_frame;
    };
    for (const Case& c : {Case{"flames", flames_program(), 100}, Case{"joinapp", joinapp_program(), 200}}) {
        const std::string& folder = c.name;
        fs::create_directories(dir / (folder + "-alone"));
        fs::create_directories(dir / (folder + "-outer"));
        fs::create_directories(dir / (folder + "-inner"));
        const Outcome alone = run_alone(c.program, dir / (folder + "-alone"));
        Outcome inner;
        pc::Machine outer_machine;
        const Outcome outer =
            run(outer_machine, c.program, dir / (folder + "-outer"), [&](std::uint64_t frame) {
                if (frame != c.at_frame) return;
                pc::Machine inner_machine;
                inner = run(inner_machine, c.program, dir / (folder + "-inner"));
            });
        ASSERT_FALSE(inner.screen.empty()) << c.name << ": the inner run never ran";
        expect_same(alone, outer, folder + ", the outer run");
        expect_same(alone, inner, folder + ", the inner run");
    }
}

}  // namespace
