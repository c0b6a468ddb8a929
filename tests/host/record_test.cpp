// Recording: every frame at 70.086 fps with its sound, through ffmpeg, under any file name; a
// still picture held for as long as it stands, each change at its own frame; the colours as
// H.264 takes them; and plain messages when it cannot be done.
#include "host/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

double probe_number(const fs::path& file, const std::string& stream, const std::string& entry) {
    const std::string text = probe(file, stream, entry);
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::stod(text);
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// The luma of one pixel of the picture a player shows during VGA frame `frame`: the video at the
// VGA's rate again, every frame in place, and that frame of it.
int luma_at(const fs::path& file, int frame, int x, int y) {
    const std::string command = "ffmpeg -v error -i '" + file.string() +
                                "' -vf 'fps=200000000/2853637,select=eq(n\\," + std::to_string(frame) +
                                ")' -frames:v 1 -f rawvideo -pix_fmt gray -";
    std::vector<unsigned char> pixels;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        unsigned char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            pixels.insert(pixels.end(), buffer, buffer + n);
        ::pclose(pipe);
    }
    const std::size_t at = static_cast<std::size_t>(y) * host::Recorder::width + static_cast<std::size_t>(x);
    return at < pixels.size() ? pixels[at] : -1;
}

constexpr double frame_s = 14'268'185e-9;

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
        recorder.play(sound);
    }
    EXPECT_EQ(recorder.frames_written(), 141u);  // frame 0, the screen as found, and 140 more
    // Frame 0 is frame 1's picture: the screen is first looked at when frame 1 begins.
    EXPECT_EQ(recorder.pictures_sent(), 140u);
    ASSERT_TRUE(recorder.finish(error)) << error;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(probe(file, "v:0", "nb_read_frames"), "140\n");
    EXPECT_EQ(probe(file, "v:0", "width,height"), "1020\n780\n");
    EXPECT_EQ(probe(file, "v:0", "r_frame_rate"), "200000000/2853637\n");  // 70.086 Hz exactly
    EXPECT_NEAR(probe_number(file, "v:0", "duration"), 141 * frame_s, frame_s / 2);
    EXPECT_EQ(probe(file, "a:0", "codec_type"), "audio\n");
    EXPECT_NEAR(probe_number(file, "a:0", "duration"), 141 * frame_s, 0.05);
    // Nothing of the work is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(Record, AStillPictureIsHeldAndEachChangeShowsAtItsFrame) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path file = folder_ / "still.mp4";
    host::Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.start(file.string(), 44100, error)) << error;
    // A white block in the middle of the screen from frame 100 to frame 200; blank before and
    // after, to the end at frame 400. The cursor is off, so nothing else moves.
    machine_->vga.set_cursor_shape(0x20, 0x00);
    const std::uint16_t cell = (12 * 80 + 40) * 2;
    const std::vector<float> silence(2 * 629, 0.0f);
    for (std::uint64_t n = 1; n <= 400; ++n) {
        if (n == 100) machine_->memory.pokew(pc::text_segment, cell, 0x0FDB);
        if (n == 200) machine_->memory.pokew(pc::text_segment, cell, 0x0720);
        recorder.frame(*machine_, n);
        recorder.play(silence);
    }
    EXPECT_EQ(recorder.frames_written(), 401u);
    EXPECT_EQ(recorder.pictures_sent(), 3u);  // frame 0, the block and its end
    ASSERT_TRUE(recorder.finish(error)) << error;
    EXPECT_EQ(recorder.pictures_sent(), 4u);  // and the last frame, which holds the picture to the end

    EXPECT_EQ(probe(file, "v:0", "nb_read_frames"), "4\n");
    EXPECT_NEAR(probe_number(file, "v:0", "duration"), 401 * frame_s, frame_s / 2);
    EXPECT_NEAR(probe_number(file, "a:0", "duration"), 401 * frame_s, 0.05);
    // The block's middle on the canvas: the cell's native place scaled into the picture.
    const host::ScreenLayout layout = host::fit_screen(host::Recorder::width, host::Recorder::height);
    const int x = layout.picture.x + (40 * 9 + 4) * layout.picture.w / 720;
    const int y = layout.picture.y + (12 * 16 + 8) * layout.picture.h / 400;
    const struct {
        int frame;
        bool white;
    } moments[] = {{0, false},  {99, false},  {100, true}, {150, true},
                   {199, true}, {200, false}, {400, false}};
    for (const auto& m : moments) {
        const int luma = luma_at(file, m.frame, x, y);
        if (m.white) {
            EXPECT_GT(luma, 200) << "at frame " << m.frame;
        } else {
            EXPECT_LT(luma, 50) << "at frame " << m.frame;
        }
    }
}

// The frames handed to the pipe without a copy are never changed before the encoder has read
// them: an encoder that reads slowly gets the very bytes of one that reads at once.
TEST_F(Record, AnEncoderThatReadsSlowlyGetsTheSameStream) {
    const fs::path tools = folder_ / "tools";
    fs::create_directories(tools);
    {
        std::ofstream script(tools / "ffmpeg");
        script << "#!/bin/sh\nfor a; do out=$a; done\n: > \"${out#file:}\"\n"
                  "exec dd bs=\"$KIV_TEST_READ\" of=\"$KIV_TEST_CAPTURE\" status=none\n";
    }
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const auto capture = [&](const char* read_bytes, const fs::path& into) {
        ::setenv("PATH", (tools.string() + ":" + path).c_str(), 1);
        ::setenv("KIV_TEST_READ", read_bytes, 1);
        ::setenv("KIV_TEST_CAPTURE", into.c_str(), 1);
        auto machine = std::make_unique<pc::Machine>();
        machine->vga.set_mode(0x03, machine->memory);
        host::Recorder recorder;
        std::string error;
        const bool started = recorder.start((folder_ / "run.mp4").string(), 44100, error);
        ::setenv("PATH", path.c_str(), 1);
        EXPECT_TRUE(started) << error;
        const std::vector<float> sound(2 * 629, 0.1f);
        // Every frame a new screen, so that every frame is sent whole.
        for (std::uint64_t n = 1; n <= 60; ++n) {
            for (std::uint16_t cell = 0; cell < 2000; ++cell)
                machine->memory.pokew(
                    pc::text_segment, static_cast<std::uint16_t>(cell * 2),
                    static_cast<std::uint16_t>(((n + cell) % 15 + 1) << 8 | (n * 7 + cell) % 256));
            recorder.frame(*machine, n);
            recorder.play(sound);
        }
        EXPECT_TRUE(recorder.finish(error)) << error;
        EXPECT_EQ(recorder.pictures_sent(), 60u);
        std::ifstream in(into, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string quick = capture("1048576", folder_ / "quick.mkv");
    const std::string slow = capture("512", folder_ / "slow.mkv");
    EXPECT_GT(quick.size(), 60u * host::Recorder::width * host::Recorder::height * 3 / 2);
    EXPECT_TRUE(quick == slow) << quick.size() << " and " << slow.size() << " bytes";
}

// The studio-range BT.601 values H.264 players expect, for whole blocks of a colour and for a
// block whose chroma is the mean of its pixels; the SIMD columns and the odd ones at the end
// of a row agree with each other.
TEST(RecordColours, BlocksBecomeStudioRangeYuv) {
    const struct {
        std::uint32_t colour;
        int y, u, v;
    } cases[] = {{0x000000, 16, 128, 128}, {0xFFFFFF, 235, 128, 128}, {0xFF0000, 81, 90, 240},
                 {0x00FF00, 145, 54, 34},  {0x0000FF, 41, 240, 110},  {0x808080, 126, 128, 128}};
    for (const auto& c : cases) {
        std::vector<std::uint32_t> pixels(6 * 2, c.colour);
        host::Yuv420 out;
        out.resize(6, 2);
        host::convert_to_yuv({pixels.data(), 6, 2, 6}, {0, 0, 6, 2}, out);
        for (int x = 0; x < 6; ++x) EXPECT_NEAR(out.y()[x], c.y, 1) << std::hex << c.colour;
        for (int x = 0; x < 3; ++x) {
            EXPECT_NEAR(out.u()[x], c.u, 1) << std::hex << c.colour;
            EXPECT_NEAR(out.v()[x], c.v, 1) << std::hex << c.colour;
        }
    }
    // Black and white in one block: grey chroma, each pixel its own luma.
    std::vector<std::uint32_t> pixels{0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000};
    host::Yuv420 out;
    out.resize(2, 2);
    host::convert_to_yuv({pixels.data(), 2, 2, 2}, {0, 0, 2, 2}, out);
    EXPECT_EQ(out.y()[0], 16);
    EXPECT_EQ(out.y()[1], 235);
    EXPECT_EQ(out.u()[0], 128);
    EXPECT_EQ(out.v()[0], 128);

    // A noisy picture converted whole and block by block gives the same bytes.
    constexpr int w = 38, h = 6;
    pixels.resize(w * h);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) >> 8;
    const host::Canvas canvas{pixels.data(), w, h, w};
    host::Yuv420 whole, blocks;
    whole.resize(w, h);
    blocks.resize(w, h);
    host::convert_to_yuv(canvas, {0, 0, w, h}, whole);
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) host::convert_to_yuv(canvas, {x + 1, y + 1, 1, 1}, blocks);
    EXPECT_EQ(whole.bytes, blocks.bytes);

    // A picture converted again as it was is said to be unchanged; a change anywhere, the odd
    // columns at the end of a row too, is found and gives the bytes of a whole conversion.
    EXPECT_FALSE(host::convert_to_yuv(canvas, {0, 0, w, h}, whole));
    pixels[3 * w + 20] = 0xFFFFFF;
    EXPECT_TRUE(host::convert_to_yuv(canvas, {0, 0, w, h}, whole));
    pixels[5 * w + 37] = 0xFFFFFF;
    EXPECT_TRUE(host::convert_to_yuv(canvas, {36, 4, 2, 2}, whole));
    EXPECT_FALSE(host::convert_to_yuv(canvas, {0, 0, w, h}, whole));
    host::convert_to_yuv(canvas, {0, 0, w, h}, blocks);
    EXPECT_EQ(whole.bytes, blocks.bytes);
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

    // An encoder that gives up while frames are still coming: the run is not held up, and the
    // recording fails with what the encoder said.
    const fs::path tools = folder_ / "tools";
    fs::create_directories(tools);
    {
        std::ofstream script(tools / "ffmpeg");
        script << "#!/bin/sh\necho 'cannot encode today' >&2\nexit 1\n";
    }
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    ::setenv("PATH", (tools.string() + ":" + path).c_str(), 1);
    error.clear();
    const bool started = recorder.start((folder_ / "run.mp4").string(), 44100, error);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(started) << error;
    const std::vector<float> sound(2 * 629, 0.1f);
    for (std::uint64_t n = 1; n <= 40; ++n) {
        machine_->memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(n * 2), 'A');
        recorder.frame(*machine_, n);
        recorder.play(sound);
    }
    EXPECT_FALSE(recorder.finish(error));
    EXPECT_NE(error.find("failed: cannot encode today"), std::string::npos) << error;
    fs::remove_all(tools);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++files;
    EXPECT_EQ(files, 0);
}

}  // namespace
