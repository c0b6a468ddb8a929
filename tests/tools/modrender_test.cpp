// modrender as a user runs it: one WAV per output, levels printed, mistakes told.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/music/modgen.h"

namespace {

namespace fs = std::filesystem;

class ModRender : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("modrender_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs modrender with `args`; its exit code, with stdout and stderr kept in out_ and err_.
    int run(const std::string& args) {
        const std::string cmd = std::string(KIV_MODRENDER) + " " + args + " >" + (dir_ / "out.txt").string() +
                                " 2>" + (dir_ / "err.txt").string();
        const int status = std::system(cmd.c_str());
        out_ = text(dir_ / "out.txt");
        err_ = text(dir_ / "err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string text(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(ModRender, WritesOneWavPerOutputForTheWholeSong) {
    write(dir_ / "beat.mod", modgen::build(modgen::beat_module()));  // one pattern: 7.68 s
    ASSERT_EQ(run((dir_ / "beat.mod").string() + " " + (dir_ / "wavs").string()), 0) << err_;
    std::vector<std::string> seen;
    for (const char* output : {"speaker", "dac", "dac-stereo", "blaster", "blaster-pro", "disney"}) {
        const fs::path wav = dir_ / "wavs" / (std::string("beat.mod.") + output + ".wav");
        ASSERT_TRUE(fs::exists(wav)) << output;
        const std::string bytes = text(wav);
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(8, 4), "WAVE");
        // 16-bit stereo at 48 kHz: the song and half a second after it.
        const double seconds = static_cast<double>(bytes.size() - 44) / (48'000 * 4);
        EXPECT_NEAR(seconds, 7.68 + 0.5, 0.1) << output;
        EXPECT_NE(out_.find(output), std::string::npos) << "a line of levels for " << output;
        seen.push_back(bytes.substr(44));
    }
    for (std::size_t a = 0; a < seen.size(); ++a)
        for (std::size_t b = a + 1; b < seen.size(); ++b) EXPECT_NE(seen[a], seen[b]) << a << " and " << b;
}

TEST_F(ModRender, SecondsAndRateShapeTheRender) {
    write(dir_ / "beat.mod", modgen::build(modgen::beat_module()));
    ASSERT_EQ(run((dir_ / "beat.mod").string() + " " + dir_.string() + " --seconds 2 --rate 22000"), 0)
        << err_;
    const std::string bytes = text(dir_ / "beat.mod.blaster.wav");
    EXPECT_NEAR(static_cast<double>(bytes.size() - 44) / (48'000 * 4), 2.0, 0.05);
    EXPECT_NE(out_.find("22000"), std::string::npos) << out_;
    EXPECT_NE(out_.find("7000"), std::string::npos) << "the Sound Source keeps its own rate: " << out_;
}

TEST_F(ModRender, MistakesAreToldAndWriteNothing) {
    std::vector<std::uint8_t> junk(3000, 0x41);
    write(dir_ / "junk.mod", junk);
    struct Case {
        std::string args;
        int code;
        const char* told;
    };
    const Case cases[] = {
        {"", 2, "usage"},
        {(dir_ / "missing.mod").string() + " " + (dir_ / "w").string(), 1, "cannot read"},
        {(dir_ / "junk.mod").string() + " " + (dir_ / "w").string(), 1, "not a module"},
        {(dir_ / "junk.mod").string() + " " + (dir_ / "w").string() + " --rate 100", 2, "out of range"},
        {(dir_ / "junk.mod").string() + " " + (dir_ / "w").string() + " --loud", 2, "unknown option"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), c.code) << c.args;
        EXPECT_NE(err_.find(c.told), std::string::npos) << c.args << ": " << err_;
        EXPECT_FALSE(fs::exists(dir_ / "w")) << c.args;
    }
}

}  // namespace
