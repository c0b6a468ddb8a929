// Recording: every frame at 70.086 fps with its sound, through ffmpeg, under any file name; and
// plain messages when it cannot be done.
#include "host/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/memory.h"

namespace {

namespace fs = std::filesystem;

bool have_ffmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0;
}

std::string probe(const fs::path& file, const std::string& stream, const std::string& entries) {
    const std::string command = "ffprobe -v error -count_frames -select_streams " + stream +
                                " -show_entries stream=" + entries +
                                " -of default=noprint_wrappers=1:nokey=1 '" + file.string() + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

class Record : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("kiv-record-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        machine_->vga.set_mode(0x03, machine_->memory);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    std::unique_ptr<pc::Machine> machine_ = std::make_unique<pc::Machine>();
};

TEST_F(Record, EveryFrameAtTheVgaRateWithItsSound) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // A name ffmpeg would otherwise take for an option and a protocol.
    const fs::path file = folder_ / "-odd:name.mp4";
    host::Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.start(file.string(), 44100, error)) << error;
    std::vector<float> sound;
    for (std::uint64_t n = 1; n <= 140; ++n) {
        machine_->memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(n * 2), 'A');
        recorder.frame(*machine_, n);
        sound.assign(2 * 629, 0.0f);
        for (std::size_t i = 0; i < sound.size(); i += 2)
            sound[i] = sound[i + 1] = 0.25f * std::sin(static_cast<float>(i) * 0.05f);
        recorder.audio(sound);
    }
    EXPECT_EQ(recorder.frames_written(), 141u);  // frame 0, the screen as found, and 140 more
    ASSERT_TRUE(recorder.finish(error)) << error;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(probe(file, "v:0", "nb_read_frames"), "141\n");
    EXPECT_EQ(probe(file, "v:0", "width,height"), "1020\n780\n");
    const double fps = [&] {
        const std::string rate = probe(file, "v:0", "avg_frame_rate");
        const auto slash = rate.find('/');
        return std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
    }();
    EXPECT_NEAR(fps, 70.086, 0.001);
    EXPECT_EQ(probe(file, "a:0", "codec_type"), "audio\n");
    // Nothing of the work is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(Record, WhatCannotBeDoneIsSaidPlainly) {
    host::Recorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.start((folder_ / "no such folder" / "run.mp4").string(), 44100, error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;

    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", folder_.c_str(), 1);
    error.clear();
    EXPECT_FALSE(recorder.start((folder_ / "run.mp4").string(), 44100, error));
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_NE(error.find("ffmpeg is not installed"), std::string::npos) << error;
    EXPECT_FALSE(recorder.active());
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++files;
    EXPECT_EQ(files, 0);
}

}  // namespace
