// The intro's text converter: malformed scroll text and logo files are refused with the file
// and line named, and no header is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string said;
    bool wrote;
};

std::string pieces(int count, std::size_t length = 10, char fill = 'a') {
    std::string out = "# a comment\n";
    for (int i = 0; i < count; ++i) out += "|" + std::string(length, fill) + "|\n";
    return out;
}

std::string logo(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) out += "O O\n";
    return out;
}

Result convert(const std::string& scroll, const std::string& logo_text) {
    std::random_device seed;
    const fs::path dir = fs::temp_directory_path() / ("kiv-introtext-" + std::to_string(seed()));
    fs::create_directories(dir);
    std::ofstream(dir / "scroll.txt", std::ios::binary) << scroll;
    std::ofstream(dir / "logo.txt", std::ios::binary) << logo_text;
    const std::string cmd = std::string(KIV_INTROTEXT) + " " + (dir / "scroll.txt").string() + " " +
                            (dir / "logo.txt").string() + " " + (dir / "out.h").string() + " 2>" +
                            (dir / "log.txt").string();
    Result r;
    r.status = std::system(cmd.c_str());
    std::ifstream l(dir / "log.txt");
    r.said.assign(std::istreambuf_iterator<char>(l), {});
    r.wrote = fs::exists(dir / "out.h");
    fs::remove_all(dir);
    return r;
}

TEST(Introtext, WellFormedFilesMakeAHeader) {
    const Result r = convert(pieces(5, 255), logo(23));
    EXPECT_EQ(r.status, 0) << r.said;
    EXPECT_TRUE(r.wrote);
}

TEST(Introtext, MalformedFilesAreRefusedWithTheirPlace) {
    struct Case {
        std::string scroll, logo, says;
    };
    const Case cases[] = {
        {pieces(4), logo(23), "scroll.txt: the scroll text has five pieces, this file 4"},
        {pieces(5, 256), logo(23), "scroll.txt:2: a piece holds at most 255 characters, this one 256"},
        {pieces(5, 10, '\x82'), logo(23), "scroll.txt:2: only printable ASCII"},
        {pieces(5) + "no bars\n", logo(23), "scroll.txt:7: a piece stands between two bars"},
        {pieces(5), logo(22), "logo.txt: the logo has 23 pattern lines, this file 22"},
        {pieces(5), logo(22) + std::string(81, 'O') + "\n", "logo.txt:23: a pattern line holds at most 80"},
    };
    for (const Case& c : cases) {
        const Result r = convert(c.scroll, c.logo);
        EXPECT_NE(r.status, 0) << c.says;
        EXPECT_FALSE(r.wrote) << c.says;
        EXPECT_NE(r.said.find(c.says), std::string::npos) << r.said;
    }
}

}  // namespace
