// Soaks: the intro's scroller and joinapp's menu each left running for an hour of virtual time
// (five minutes in the sanitizer build, which runs several times slower), headless. The peak
// memory of the long run stays that of a one-minute run, and the sound rendered keeps step with
// the frames shown: the WAV's length, the last frame's time and its frame count agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/fingerprint.h"
#include "tests/support/scenario.h"
#include "tests/support/spawn.h"

namespace {

namespace fs = std::filesystem;

constexpr double frame_us = 14268.185;  // one frame of the 70.086 Hz display

struct Soak {
    kiv_test::Ended ended;
    long peak_kb = 0;         // the run's peak resident memory
    double wav_us = 0;        // the sound rendered
    std::int64_t end_us = 0;  // the last event's virtual time
    std::int64_t frames = 0;  // and its frame
};

std::string last_line(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > 4096 ? size - 4096 : 0;
    in.seekg(from);
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    while (!tail.empty() && tail.back() == '\n') tail.pop_back();
    return tail.substr(tail.rfind('\n') + 1);
}

std::int64_t member(const std::string& line, const std::string& name) {
    const std::size_t at = line.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + name.size() + 3));
}

// Runs `program` headless in `dir` and measures it; the WAV is read and removed at once.
Soak soak(const fs::path& program, const std::vector<std::string>& args_given, const fs::path& dir) {
    std::vector<std::string> args = {"--wav=a.wav", "--trace=t.jsonl"};
    args.insert(args.end(), args_given.begin(), args_given.end());
    kiv_test::Watch watch(args, dir);
    std::vector<std::string> argv{program.string(), "--frontend=headless"};
    argv.insert(argv.end(), args.begin(), args.end());
    kiv_test::Spawn spawn(std::move(argv));
    spawn.in(dir).output("/dev/null");
#ifdef KIV_SANITIZED
    // AddressSanitizer holds freed blocks back, up to a quarter gigabyte, to catch late uses:
    // kept small here, so that what is measured is the program's memory.
    const char* asan = std::getenv("ASAN_OPTIONS");
    spawn.env("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=1");
#endif
    Soak s;
    s.ended = spawn.run();
    s.peak_kb = s.ended.usage.ru_maxrss;
    watch.done(s.ended, "", "", program);
    std::ifstream wav(dir / "a.wav", std::ios::binary);
    std::uint8_t header[44] = {};
    wav.read(reinterpret_cast<char*>(header), sizeof header);
    const auto word = [&](int at) { return static_cast<std::uint32_t>(header[at] | header[at + 1] << 8); };
    const std::uint32_t rate = word(24) | word(26) << 16, channels = word(22),
                        data = word(40) | word(42) << 16;
    if (rate > 0 && channels > 0) s.wav_us = data / (2.0 * channels) / rate * 1e6;
    wav.close();
    fs::remove(dir / "a.wav");
    const std::string end = last_line(dir / "t.jsonl");
    s.end_us = member(end, "t");
    s.frames = member(end, "f");
    fs::remove(dir / "t.jsonl");
    return s;
}

#ifdef KIV_SANITIZED
constexpr int soak_minutes = 5;
#else
constexpr int soak_minutes = 60;
#endif

// The release build's fingerprint holds the hour.
void fingerprint_the_hour_only() {
#ifdef KIV_SANITIZED
    kiv_test::no_fingerprint_here("a shorter soak than the release build's fingerprint holds");
#endif
}

void expect_flat_and_in_step(const std::string& what, const Soak& minute, const Soak& long_run) {
    // The sound, the clock and the frames agree to a frame.
    EXPECT_NEAR(long_run.wav_us, static_cast<double>(long_run.end_us), frame_us) << what;
    EXPECT_NEAR(static_cast<double>(long_run.frames) * frame_us, static_cast<double>(long_run.end_us),
                frame_us)
        << what;
    // No more memory after an hour than after a minute, but for the allocator's slack.
    EXPECT_LE(long_run.peak_kb, minute.peak_kb + std::max(4096L, minute.peak_kb / 10)) << what;
    std::cout << "[ soak     ] " << what << ": peak RSS " << minute.peak_kb << " KB at 1 minute, "
              << long_run.peak_kb << " KB at " << soak_minutes << " minutes; WAV " << long_run.wav_us / 1e6
              << " s, last frame " << long_run.frames << " at " << static_cast<double>(long_run.end_us) / 1e6
              << " s\n";
}

TEST(Soak, IntroScrollerForAnHour) {
    fingerprint_the_hour_only();
    const auto run_for = [](int seconds) {
        const auto dir = kiv_test::fresh_folder("intro" + std::to_string(seconds));
        kiv_test::copy_from_pack(dir, {"TORKIV.EXE", "SBLASTER.000", "TORKIV.000"});
        // The dialog's defaults, then the scroller until the time limit.
        return soak(dir / "TORKIV.EXE",
                    {"--type=Enter Enter Enter Enter Enter", "--max-time=" + std::to_string(seconds)}, dir);
    };
    const Soak minute = run_for(60);
    const Soak long_run = run_for(soak_minutes * 60);
    ASSERT_EQ(minute.ended.exit_code, 81) << minute.ended;
    ASSERT_EQ(long_run.ended.exit_code, 81) << "still scrolling at the limit: " << long_run.ended;
    EXPECT_NEAR(static_cast<double>(long_run.end_us), soak_minutes * 60e6, 3 * frame_us);
    expect_flat_and_in_step("intro scroller", minute, long_run);
}

TEST(Soak, JoinappMenuForAnHour) {
    fingerprint_the_hour_only();
    const auto run_for = [](int seconds) {
        const auto dir = kiv_test::fresh_folder("joinapp" + std::to_string(seconds));
        kiv_test::copy_from_pack(dir, {"KiV-APP.MOD"});
        // SOUND BLASTER, past the logo, the menu left alone for the time, then Esc.
        return soak(kiv_test::pack_dir() / "joinapp",
                    {"--type=Down Enter Enter wait " + std::to_string(seconds) + "s Esc",
                     "--max-time=" + std::to_string(seconds + 60)},
                    dir);
    };
    const Soak minute = run_for(60);
    const Soak long_run = run_for(soak_minutes * 60);
    ASSERT_EQ(minute.ended.exit_code, 0) << minute.ended;
    ASSERT_EQ(long_run.ended.exit_code, 0) << long_run.ended;
    // The menu's time is the wait plus the few seconds before it.
    EXPECT_GE(long_run.end_us, soak_minutes * 60'000'000LL);
    EXPECT_LE(long_run.end_us, (soak_minutes * 60 + 10) * 1'000'000LL);
    expect_flat_and_in_step("joinapp menu", minute, long_run);
}

}  // namespace
