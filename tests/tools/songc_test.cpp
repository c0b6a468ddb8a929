// The song compiler: the module layout players rely on, the rows the steps turn into, the
// mistakes it names, and the three modules the pack ships.
#include "tools/songc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

int word(const bytes& m, std::size_t at) { return m[at] << 8 | m[at + 1]; }

struct cell {
    int sample, period, effect, param;
};

cell cell_at(const bytes& m, int pattern, int row, int channel) {
    const std::size_t at = 1084 + static_cast<std::size_t>(pattern) * 1024 +
                           static_cast<std::size_t>(row) * 16 + static_cast<std::size_t>(channel) * 4;
    return {(m[at] & 0xF0) | (m[at + 2] >> 4), (m[at] & 0x0F) << 8 | m[at + 1], m[at + 2] & 0x0F, m[at + 3]};
}

// A song's frame: four channels, a tuned instrument, a hit, and whatever the case adds.
std::string song(const std::string& patterns, const std::string& extra = "") {
    return "song \"Frame\"\n"
           "channel a tone\nchannel b -\nchannel c tone\nchannel d -\n"
           "instrument tone \"tone\"\n  wave saw\n  octave 4\n  sustain 50\n  release 4\n  volume 40\n"
           "instrument kick\n  hit k\n  wave sine\n  tone 50\n  drop 24\n  decay 100\n  attack 0\n  noise "
           "50\n" +
           extra + patterns;
}

bytes compile(const std::string& text) { return songc::compile(text, "case.song"); }

// Test names from the tables' descriptions.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string n;
    for (const char c : std::string(info.param.name))
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

TEST(SongcLayout, HeaderSamplesOrderAndTagSitWhereProTrackerPutsThem) {
    const bytes m =
        compile(song("pattern A\n  a: C4 .*63\npattern B\n  b: k .*63\norder A B A\n", "tempo 125\n"));
    EXPECT_EQ(std::string(m.begin(), m.begin() + 5), "Frame");
    EXPECT_TRUE(std::all_of(m.begin() + 5, m.begin() + 20, [](std::uint8_t b) { return b == 0; }));

    // Sample 1 loops at its sustain, sample 2 ends and starts on two silent bytes.
    EXPECT_EQ(std::string(m.begin() + 20, m.begin() + 24), "tone");
    const int len1 = word(m, 42), loop1 = word(m, 46), repeat1 = word(m, 48);
    const int len2 = word(m, 72), loop2 = word(m, 76), repeat2 = word(m, 78);
    EXPECT_EQ(m[45], 40);  // volume
    EXPECT_GT(repeat1, 1);
    EXPECT_EQ(loop1 + repeat1, len1);
    EXPECT_EQ(loop2, 0);
    EXPECT_EQ(repeat2, 1);
    for (int s = 2; s < 31; ++s) EXPECT_EQ(word(m, 20 + 30 * static_cast<std::size_t>(s) + 22), 0) << s;

    // A B A: the last A is stored apart so that only it jumps back.
    EXPECT_EQ(m[950], 3);
    EXPECT_EQ(m[951], 0);
    EXPECT_EQ(m[952], 0);
    EXPECT_EQ(m[953], 1);
    EXPECT_EQ(m[954], 2);
    EXPECT_EQ(std::string(m.begin() + 1080, m.begin() + 1084), "M.K.");
    const std::size_t samples_at = 1084 + 3 * 1024;
    ASSERT_EQ(m.size(), samples_at + 2 * static_cast<std::size_t>(len1 + len2));
    EXPECT_EQ(m[samples_at + 2 * static_cast<std::size_t>(len1)], 0);
    EXPECT_EQ(m[samples_at + 2 * static_cast<std::size_t>(len1) + 1], 0);

    // F06 and F7D on row 0 of the first position; B00 only in the copy at the end.
    std::vector<int> row0;
    for (int ch = 0; ch < 4; ++ch) {
        const cell c = cell_at(m, 0, 0, ch);
        if (c.effect == 0xF) row0.push_back(c.param);
    }
    EXPECT_EQ(row0, (std::vector<int>{0x06, 0x7D}));
    for (int p = 0; p < 3; ++p) {
        int jumps = 0;
        for (int ch = 0; ch < 4; ++ch) jumps += cell_at(m, p, 63, ch).effect == 0xB;
        EXPECT_EQ(jumps, p == 2 ? 1 : 0) << "pattern " << p;
    }
    EXPECT_EQ(cell_at(m, 0, 0, 0).sample, 1);
    EXPECT_EQ(cell_at(m, 0, 0, 0).period, 428);
    EXPECT_EQ(cell_at(m, 1, 0, 1).sample, 2);
    EXPECT_EQ(cell_at(m, 1, 0, 1).period, 214);
}

TEST(SongcLayout, SampleNumbersAboveFifteenSplitAcrossTheCell) {
    std::string extra;
    for (int i = 0; i < 16; ++i) extra += "instrument t" + std::to_string(i) + "\n  wave sine\n  decay 20\n";
    const bytes m = compile(song("pattern A\n  a: [t15] B5 .*63\norder A\n", extra));
    const cell c = cell_at(m, 0, 0, 0);
    EXPECT_EQ(c.sample, 18);
    EXPECT_EQ(c.period, 113);
}

TEST(SongcLayout, LoopNamesTheRestartAndTheJump) {
    const bytes m = compile(song("pattern I\n  a: C4 .*63\npattern A\n  a: D4 .*63\norder I A\nloop A\n"));
    EXPECT_EQ(m[951], 1);
    const cell c = cell_at(m, 1, 63, 0);
    EXPECT_EQ(c.effect, 0xB);
    EXPECT_EQ(c.param, 1);
}

TEST(SongcLayout, ShortPatternsBreakToTheNext) {
    const bytes m = compile(song("pattern S rows 16\n  a: C4 .*15\npattern A\n  a: D4 .*63\norder S A\n"));
    bool broke = false;
    for (int ch = 0; ch < 4; ++ch) broke |= cell_at(m, 0, 15, ch).effect == 0xD;
    EXPECT_TRUE(broke);
}

TEST(SongcLayout, LoopedSamplesJoinWithoutAStep) {
    const bytes m = compile(song("pattern A\n  a: C4 .*63\norder A\n"));
    const std::size_t data = 1084 + 1024;
    const auto start = static_cast<std::size_t>(word(m, 46)) * 2,
               length = static_cast<std::size_t>(word(m, 48)) * 2;
    int biggest = 0;
    for (std::size_t i = start + 1; i < start + length; ++i)
        biggest = std::max(biggest, std::abs(static_cast<std::int8_t>(m[data + i]) -
                                             static_cast<std::int8_t>(m[data + i - 1])));
    const int join = std::abs(static_cast<std::int8_t>(m[data + start]) -
                              static_cast<std::int8_t>(m[data + start + length - 1]));
    EXPECT_LE(join, biggest);
}

// The third sample of a module from song(): after the frame's tone and kick.
std::vector<double> third_sample(const bytes& m, std::size_t patterns, std::size_t& loop_start) {
    std::size_t at = 1084 + patterns * 1024;
    for (std::size_t s = 0; s < 2; ++s) at += 2 * static_cast<std::size_t>(word(m, 20 + 30 * s + 22));
    const auto length = 2 * static_cast<std::size_t>(word(m, 20 + 60 + 22));
    loop_start = 2 * static_cast<std::size_t>(word(m, 20 + 60 + 26));
    std::vector<double> out;
    for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<std::int8_t>(m[at + i]));
    return out;
}

// How bright a stretch is: the energy of its steps against its own energy.
double brightness(const std::vector<double>& x, std::size_t from, std::size_t to) {
    double steps = 0, energy = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        steps += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        energy += x[i] * x[i];
    }
    return steps / (energy + 1e-9);
}

TEST(SongcSweep, TheLowPassOpensAcrossTheSoundAndTheLoopJoins) {
    const std::string pattern = "pattern A\n  a: C4 .*63\norder A\n";
    const std::string decaying = "instrument z\n  wave saw\n  decay 400\n  lowpass 300\n";
    std::size_t loop = 0;
    // A sound that ends: as dark as without the sweep at its start, far brighter towards its end.
    double early[2] = {}, late[2] = {};
    for (const bool swept : {false, true}) {
        const bytes m = compile(song(pattern, decaying + (swept ? "  sweep 4000\n  sweeptime 100\n" : "")));
        const std::vector<double> x = third_sample(m, 1, loop);
        ASSERT_GT(x.size(), 1000u);
        early[swept] = brightness(x, 2, x.size() / 40);
        late[swept] = brightness(x, x.size() / 2, x.size() * 3 / 4);
    }
    EXPECT_NEAR(early[1] / early[0], 1.0, 0.3);
    EXPECT_GT(late[1], 3 * late[0]);
    // A sustained sound sweeps before its loop and loops on the sweep's end without a step.
    const bytes m = compile(
        song(pattern, "instrument z\n  wave saw\n  decay 300\n  sustain 60\n  lowpass 200\n  sweep 3000\n"));
    const std::vector<double> x = third_sample(m, 1, loop);
    ASSERT_GT(loop, 100u);
    EXPECT_GT(brightness(x, loop, x.size()), 4 * brightness(x, 2, loop / 4));
    double biggest = 0;
    for (std::size_t i = loop / 2; i < x.size(); ++i) biggest = std::max(biggest, std::abs(x[i] - x[i - 1]));
    EXPECT_LE(std::abs(x[loop] - x[loop - 1]), biggest) << "the sweep hands over to the loop smoothly";
    EXPECT_LE(std::abs(x[loop] - x.back()), biggest) << "and the loop joins";
}

// One channel's rows, as (period, effect, param) — what each kind of step becomes.
struct rows_case {
    const char* name;
    const char* steps;  // channel a, padded with dots to 64
    std::vector<std::array<int, 3>> rows;
};

class SongcSteps : public testing::TestWithParam<rows_case> {};

TEST_P(SongcSteps, BecomeTheseRows) {
    const rows_case& c = GetParam();
    // A sits between two empty patterns, so the speed, tempo and loop jump land elsewhere.
    const std::string text = song(std::string("phrase up = C4 D4\npattern Z\n  b: .*64\npattern A\n  a: ") +
                                  c.steps + "\norder Z A Z\nspeed 6\n");
    const bytes m = compile(text);
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        const cell got = cell_at(m, 1, static_cast<int>(r), 0);
        EXPECT_EQ((std::array<int, 3>{got.period, got.effect, got.param}), c.rows[r])
            << c.name << ", row " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SongcSteps,
    testing::Values(
        rows_case{"notes by octave",
                  "C4 C#4 B3 C3 B5 Db4 .*58",
                  {{428, 0, 0}, {404, 0, 0}, {453, 0, 0}, {856, 0, 0}, {113, 0, 0}, {404, 0, 0}}},
        rows_case{"volume is decimal", "C4:40 .:12 .*62", {{428, 0xC, 40}, {0, 0xC, 12}}},
        rows_case{"release slides to silence",
                  "C4 ^ . . . .*59",
                  {{428, 0, 0}, {0, 0xA, 4}, {0, 0xA, 4}, {0, 0, 0}, {0, 0, 0}}},
        rows_case{"arpeggio held until the next note",
                  "C4{47} . . E4 . .*59",
                  {{428, 0, 0x47}, {0, 0, 0x47}, {0, 0, 0x47}, {339, 0, 0}, {0, 0, 0}}},
        rows_case{"volume first, then the arpeggio", "C4{37}:20 . .*62", {{428, 0xC, 20}, {0, 0, 0x37}}},
        rows_case{"vibrato held, the instrument's own", "C4~ . .*62", {{428, 4, 0x34}, {0, 4, 0x34}}},
        rows_case{"a raw effect replaces the held one for its row",
                  "C4~46 !A02 . .*61",
                  {{428, 4, 0x46}, {0, 0xA, 0x02}, {0, 4, 0x46}}},
        rows_case{
            "phrases transpose", "@up+2 @up .*60", {{381, 0, 0}, {339, 0, 0}, {428, 0, 0}, {381, 0, 0}}},
        rows_case{"repeat counts and bar repeats",
                  "C4*2 .*14 | % .*32",
                  {{428, 0, 0},
                   {428, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {0, 0, 0},
                   {428, 0, 0},
                   {428, 0, 0}}},
        rows_case{"a hit in a tuned channel keeps the channel's instrument",
                  "k C4 .*62",
                  {{214, 0, 0}, {428, 0, 0}}}),
    case_name<rows_case>);

TEST(SongcSteps, AReleaseCutShortByThePatternEndFadesOnItsLastRow) {
    const bytes m = compile(song("pattern A\n  a: .*62 C4:40 ^\norder A\n"));
    const cell last = cell_at(m, 0, 63, 0);
    EXPECT_EQ(last.effect, 0xA);
    EXPECT_GE(last.param * 5, 40);
}

TEST(SongcSteps, ReleaseWithoutAReleaseSettingCuts) {
    const bytes m = compile(song("pattern A\n  a: [plain] C4 ^ .*62\norder A\n",
                                 "instrument plain\n  wave sine\n  sustain 80\n"));
    const cell c = cell_at(m, 0, 1, 0);
    EXPECT_EQ(c.effect, 0xC);
    EXPECT_EQ(c.param, 0);
}

struct error_case {
    const char* name;
    std::string text;
    int line;
    std::string says;
};

class SongcErrors : public testing::TestWithParam<error_case> {};

TEST_P(SongcErrors, NameTheLineAndWhatIsWrong) {
    const error_case& c = GetParam();
    try {
        compile(c.text);
        FAIL() << c.name << ": compiled";
    } catch (const songc::song_error& e) {
        EXPECT_EQ(e.line(), c.line) << c.name << ": " << e.what();
        EXPECT_NE(e.reason().find(c.says), std::string::npos) << c.name << ": " << e.what();
        if (c.line > 0) {
            EXPECT_EQ(std::string(e.what()).rfind("case.song:" + std::to_string(c.line) + ": ", 0), 0u)
                << e.what();
        }
    }
}

// Lines of a case count on from the frame's own.
int at(int k) {
    const std::string frame = song("");
    return static_cast<int>(std::count(frame.begin(), frame.end(), '\n')) + k;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SongcErrors,
    testing::Values(
        error_case{"note out of range", song("pattern A\n  a: C7 .*63\norder A\n"), at(2),
                   "C7 is out of range"},
        error_case{"too few steps", song("pattern A\n  a: C4 .*62\norder A\n"), at(2), "has 63 steps"},
        error_case{"bar line off the bar", song("pattern A\n  a: C4 . . | .*61\norder A\n"), at(2),
                   "bar line after 3"},
        error_case{"unknown phrase", song("pattern A\n  a: @nothing .*63\norder A\n"), at(2),
                   "@nothing is no phrase"},
        error_case{"a phrase's mistake names where it was used",
                   song("phrase p = C9\npattern A\n  a: @p .*63\norder A\n"), at(1),
                   "used at line " + std::to_string(at(3))},
        error_case{"two effects", song("pattern A\n  a: C4:30!A01 .*63\norder A\n"), at(2), "two effects"},
        error_case{"not a step", song("pattern A\n  a: H4 .*63\norder A\n"), at(2), "\"H4\" is not a step"},
        error_case{"no such hit letter", song("pattern A\n  b: x .*63\norder A\n"), at(2), "no hit letter"},
        error_case{"note in a hits channel", song("pattern A\n  b: C4 .*63\norder A\n"), at(2),
                   "has no instrument"},
        error_case{"unknown channel", song("pattern A\n  z: C4 .*63\norder A\n"), at(2),
                   "not a declared channel"},
        error_case{"unknown setting", song("order A\n", "  sparkle 3\n"), at(1), "not an instrument setting"},
        error_case{"setting out of range", song("order A\n", "  volume 65\n"), at(1), "from 0 to 64"},
        error_case{"setting for the other kind", song("order A\n", "  octave 3\n"), 12 /* the kick */,
                   "this one is a hit"},
        error_case{"order names nothing", song("order A\n"), at(1), "which is not defined"},
        error_case{"unknown keyword", "tune 3\n", 1, "not a song keyword"},
        error_case{"unknown word after an instrument", song("tune 3\n"), at(1), "nor a song keyword"},
        error_case{"title too long", "song \"twenty-one characters\"\n", 1, "holds 20"},
        error_case{"a fifth channel", song("channel e -\n"), at(1), "fifth"},
        error_case{"three channels", "channel a -\nchannel b -\nchannel c -\n", 0, "exactly four channels"},
        error_case{"a sweep without its start", song("order A\n", "instrument z\n  sweep 900\n"), at(1),
                   "give its start with lowpass"},
        error_case{"a sweep's time without a sweep", song("order A\n", "instrument z\n  sweeptime 90\n"),
                   at(1), "give its end with sweep"},
        error_case{"a sustained sweep past the decay",
                   song("order A\n",
                        "instrument z\n  lowpass 300\n  sweep 900\n  sweeptime 900\n  sustain "
                        "50\n"),
                   at(1), "at most its attack and decay (202 ms)"},
        error_case{"no room for the speed and tempo",
                   song("pattern A\n  a: !A01 .*63\n  b: !A01 .*63\n  c: !A01 .*63\norder A\n"), at(1),
                   "no channel has its effect free"}),
    case_name<error_case>);

std::filesystem::path temp_dir() {
    const auto d = std::filesystem::temp_directory_path() / ("songc_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
}

TEST(SongcTool, AMistakeFailsAndWritesNoModule) {
    const auto dir = temp_dir();
    const auto in = dir / "bad.song", out = dir / "bad.mod", log = dir / "log.txt";
    std::ofstream(in) << song("pattern A\n  a: C4 .*62\norder A\n");
    const std::string cmd =
        std::string(KIV_SONGC) + " " + in.string() + " " + out.string() + " 2>" + log.string();
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    std::ifstream l(log);
    std::string said((std::istreambuf_iterator<char>(l)), {});
    EXPECT_NE(said.find("bad.song:" + std::to_string(at(2)) + ": "), std::string::npos) << said;
    std::filesystem::remove_all(dir);
}

bytes read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), {});
}

class PackModules : public testing::TestWithParam<const char*> {};

TEST_P(PackModules, PlayAsFourChannelModsOfAMinuteOrMoreThatLoop) {
    const bytes m = read_file(std::filesystem::path(KIV_PACK_DIR) / GetParam());
    ASSERT_GT(m.size(), 1084u) << GetParam();
    int patterns = 0;
    for (int i = 0; i < m[950]; ++i) patterns = std::max(patterns, m[952 + static_cast<std::size_t>(i)] + 1);
    std::size_t declared = 1084 + static_cast<std::size_t>(patterns) * 1024;
    for (std::size_t s = 0; s < 31; ++s) declared += 2 * static_cast<std::size_t>(word(m, 20 + 30 * s + 22));
    EXPECT_EQ(m.size(), declared);

    std::ostringstream log;
    openmpt::module mod(m.data(), m.size(), log);
    EXPECT_EQ(mod.get_metadata("type"), "mod");
    EXPECT_EQ(mod.get_num_channels(), 4);
    const double duration = mod.get_duration_seconds();
    EXPECT_GE(duration, 60.0);

    // Played on past its end, it goes on at the restart position and keeps sounding.
    mod.set_repeat_count(-1);
    std::vector<float> buffer(500);
    const int rate = 10000;
    double after_loop = 0;
    int wrapped_to = -1;
    int last_order = 0;
    std::size_t frames = 0;
    const auto total = static_cast<std::size_t>((duration + 8) * rate);
    while (frames < total) {
        const std::size_t n = mod.read(rate, buffer.size(), buffer.data());
        ASSERT_GT(n, 0u) << "stopped at " << static_cast<double>(frames) / rate << " s";
        frames += n;
        const int order = mod.get_current_order();
        if (order < last_order && wrapped_to < 0) wrapped_to = order;
        last_order = order;
        if (wrapped_to >= 0)
            for (std::size_t i = 0; i < n; ++i)
                after_loop = std::max(after_loop, std::abs(static_cast<double>(buffer[i])));
    }
    EXPECT_EQ(wrapped_to, m[951]);
    EXPECT_GT(after_loop, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Pack, PackModules, testing::Values("KiV-APP.MOD", "vur.mod", "TORKIV.000"));

// The intro's lights come on when a channel's bar level passes 62 of 64: its music must reach
// that on the beat and have a quiet stretch that stays at 50 or under.
TEST(PackModules, TheIntroBeatsHighAndBreathesLow) {
    const bytes m = read_file(std::filesystem::path(KIV_PACK_DIR) / "TORKIV.000");
    std::ostringstream log;
    openmpt::module mod(m.data(), m.size(), log);
    std::vector<float> buffer(100);
    int rows = 0, high_rows = 0, quiet_run = 0, longest_quiet = 0;
    int last_row = -1, last_order = -1;
    double row_peak = 0;
    while (mod.read(10000, buffer.size(), buffer.data()) > 0) {
        if (mod.get_current_row() != last_row || mod.get_current_order() != last_order) {
            if (last_row >= 0) {
                ++rows;
                high_rows += row_peak * 64 > 62;
                quiet_run = row_peak * 64 <= 50 ? quiet_run + 1 : 0;
                longest_quiet = std::max(longest_quiet, quiet_run);
            }
            row_peak = 0;
            last_row = mod.get_current_row();
            last_order = mod.get_current_order();
        }
        for (int ch = 0; ch < 4; ++ch)
            row_peak = std::max(row_peak, static_cast<double>(mod.get_current_channel_vu_mono(ch)));
    }
    ASSERT_GT(rows, 0);
    EXPECT_GE(high_rows * 5, rows) << high_rows << " of " << rows << " rows light up";
    EXPECT_GE(longest_quiet, 48);
}

}  // namespace
