// Whole shows of the intro, timed from their traces and judged by their snaps and dumps: the
// message and logo, the scroller with its lights, the melt and fades, the closing screen and
// the DOS screen put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;
using kiv_test::Event;
using kiv_test::music_calls;

constexpr double frame_us = 14268.185;
const std::string dialog = "Enter Enter Enter Enter Enter ";

fs::path intro_folder(std::string_view name) {
    const auto dir = kiv_test::fresh_folder(name);
    kiv_test::copy_from_pack(dir, {"TORKIV.EXE", "SBLASTER.000", "TORKIV.000"});
    return dir;
}

struct Show {
    kiv_test::Run run;
    std::vector<Event> events;
    fs::path dir;
};

Show show(std::string_view name, const std::string& keys, std::vector<std::string> more = {}) {
    Show s;
    s.dir = intro_folder(name);
    more.insert(more.begin(), {"--type=" + keys, "--trace=t.jsonl", "--snaps=snaps", "--dump=end.bin"});
    s.run = kiv_test::run(s.dir / "TORKIV.EXE", more, s.dir);
    s.events = kiv_test::read_trace(s.dir / "t.jsonl");
    return s;
}

// The frames on which POLL ran: the first of each four BOPBAR reads of channel 4.
std::vector<std::int64_t> passes(const std::vector<Event>& events) {
    std::vector<std::int64_t> frames;
    const auto bars = music_calls(events, "BOPBAR");
    for (std::size_t i = 0; i < bars.size(); i += 16) frames.push_back(bars[i].frame);
    return frames;
}

std::vector<std::uint8_t> trailer() {
    const auto exe = kiv_test::read_bytes(kiv_test::pack_dir() / "TORKIV.EXE");
    return {exe.end() - 64768, exe.end()};
}

TEST(PackintroRun, TheWholeShowKeepsItsTimingAndPutsTheDosScreenBack) {
    const Show s = show("whole", "snap boot " + dialog + "wait 25s snap scroller Space wait 6s Space");
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    const auto& ev = s.events;

    // The message (219 characters at 45 ms, 6,300 ms of pauses) and the logo's 303 frames lie
    // between the music's start and the scroller's first pass.
    const auto start = music_calls(ev, "STARTPLAYING");
    ASSERT_EQ(start.size(), 1u);
    const auto pass_frames = passes(ev);
    ASSERT_GT(pass_frames.size(), 50u);
    const auto bars = music_calls(ev, "BOPBAR");
    const double message_and_logo = static_cast<double>(bars.front().us - start.front().us);
    EXPECT_GE(message_and_logo, 16'155'000 + 302 * frame_us);
    EXPECT_LE(message_and_logo, 16'155'000 + 304 * frame_us + 5000);

    // Four frames a pass.
    for (std::size_t p = 1; p < pass_frames.size(); ++p)
        ASSERT_EQ(pass_frames[p] - pass_frames[p - 1], 4) << p;

    // The key ends the scroller at the end of its pass; the melt's 25 frames and the colour
    // fade's 64 follow, then the music fades 64 down to 0, 10 ms apart.
    const auto keys = kiv_test::only(ev, "key");
    const auto scroller_key =
        std::find_if(keys.begin(), keys.end(), [](const Event& e) { return e.number("char") == 32; });
    ASSERT_NE(scroller_key, keys.end());
    EXPECT_EQ(scroller_key->frame - pass_frames.back(), 4);
    const auto volumes = music_calls(ev, "MASTERVOLUME");
    ASSERT_EQ(volumes.size(), 65u);
    EXPECT_EQ(volumes.front().frame - scroller_key->frame, 25 + 64);
    for (std::size_t k = 0; k < volumes.size(); ++k) {
        EXPECT_NE(volumes[k].line.find("\"args\":[" + std::to_string(64 - static_cast<int>(k)) + "]"),
                  std::string::npos);
        if (k > 0) {
            EXPECT_EQ(volumes[k].us - volumes[k - 1].us, 10'000);
        }
    }
    for (const char* call : {"STOPPLAYING", "DEALLOC", "REMOVEOVL"}) {
        const auto c = music_calls(ev, call);
        ASSERT_EQ(c.size(), 1u) << call;
        EXPECT_GE(c.front().us, volumes.back().us + 10'000) << call;
    }

    // Lights and border end off.
    const auto lights = kiv_test::only(ev, "lights");
    ASSERT_FALSE(lights.empty());
    EXPECT_NE(lights.back().line.find("\"num\":false,\"caps\":false,\"scroll\":false"), std::string::npos);
    const auto borders = kiv_test::only(ev, "border");
    ASSERT_FALSE(borders.empty());
    EXPECT_EQ(borders.back().number("colour"), 0);
    for (const Event& b : borders)
        EXPECT_TRUE(b.number("colour") == 0 || b.number("colour") == 236) << b.line;

    // The closing screen's key, then the banner (34 steps of 50 ms), 2 s and the two fades.
    const Event& closing_key = keys.back();
    const auto exit = kiv_test::only(ev, "exit");
    ASSERT_EQ(exit.size(), 1u);
    const auto tail = exit.front().us - closing_key.us;
    EXPECT_GE(tail, 1'700'000 + 2'000'000 + 2 * 1'280'000);
    EXPECT_LE(tail, 1'700'000 + 2'000'000 + 2 * 1'280'000 + 60'000);  // the fades' port writes add a little

    // The DOS screen is back byte for byte.
    const auto boot = kiv_test::read_bytes(s.dir / "snaps" / "boot.bin");
    const auto end = kiv_test::read_bytes(s.dir / "end.bin");
    ASSERT_EQ(boot.size(), 4000u);
    EXPECT_EQ(end, boot);

    // The scroller over the picture: the picture as the trailer has it above the scroller's
    // band, the colour table in the DAC, and the reflection leaning as MOVXY makes it.
    const auto snap = kiv_test::read_bytes(s.dir / "snaps" / "scroller.bin");
    ASSERT_EQ(snap.size(), 64768u);
    const auto pic = trailer();
    EXPECT_TRUE(std::equal(snap.begin(), snap.begin() + 175 * 320, pic.begin()));
    EXPECT_TRUE(std::equal(snap.begin() + 64000, snap.end(), pic.begin() + 64000));
    const auto px = [&](unsigned x, unsigned y) { return snap[y * 320 + x]; };
    int text_pixels = 0;
    for (unsigned y = 180; y <= 187; ++y)
        for (unsigned x = 0; x < 320; ++x) text_pixels += px(x, y) != 0;
    EXPECT_GT(text_pixels, 100);
    for (unsigned i = 0; i <= 7; ++i) {
        for (unsigned x = 0; x + i + 2 < 319; ++x)
            ASSERT_EQ(px(x, 188 + i), px(x + i + 1, 187 - i)) << i << "," << x;
    }
    for (unsigned y = 180; y <= 195; ++y)
        for (unsigned x = 0; x < 320; ++x) {
            const std::uint8_t c = px(x, y);
            ASSERT_TRUE(c == 0 || (c >= 224 && c <= 231)) << x << "," << y;
        }
}

TEST(PackintroRun, AKeyTypedDuringTheMessageEndsTheScrollerAfterOnePass) {
    // The Space comes while the melt runs and is dropped with the switch back to text; the last
    // one ends the closing screen.
    const Show s = show("early", dialog + "wait 3s { Up } wait 8s Space wait 10s Space");
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    EXPECT_EQ(passes(s.events).size(), 1u);
    const auto keys = kiv_test::only(s.events, "key");
    ASSERT_EQ(keys.size(), 8u);
    // The extended Up is one keystroke, taken once, four frames after the pass began.
    EXPECT_EQ(keys[5].number("char"), 0);
    EXPECT_EQ(keys[5].number("scan"), 72);
    EXPECT_EQ(keys[5].frame - passes(s.events).front(), 4);
}

TEST(PackintroRun, KeysDuringTheMusicFadeAreDroppedAndDoNotEndTheClosingScreen) {
    const Show s = show("musicfade", dialog + "wait 25s Space wait 1500ms Space wait 6s Space");
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    const auto keys = kiv_test::only(s.events, "key");
    ASSERT_EQ(keys.size(), 8u);
    const auto volumes = music_calls(s.events, "MASTERVOLUME");
    const auto modes = kiv_test::only(s.events, "mode");
    ASSERT_EQ(modes.size(), 3u);  // 13h, the switch back to text, DRAWIT's own
    const Event& during_fade = keys[6];
    // Typed 1.5 s after the first, while the volume steps down; taken by the flush after the
    // switch to text.
    EXPECT_GT(volumes.back().us, keys[5].us + 1'500'000);
    EXPECT_GT(during_fade.us, modes[1].us);
    EXPECT_LT(during_fade.us, modes[2].us);
    // The closing screen waited for the third key well after its fades.
    EXPECT_GT(keys[7].us - modes[2].us, 2'560'000 + 1'000'000);
}

TEST(PackintroRun, AKeyDuringTheClosingFadesEndsItsWaitBeforeTheSloganShows) {
    const std::string keys = dialog + "wait 25s Space wait 2500ms Space wait 2500ms Space";
    const Show s = show("slogan", keys);
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    const auto key_events = kiv_test::only(s.events, "key");
    ASSERT_EQ(key_events.size(), 7u) << "the key typed during the banner is left for DOS";
    const auto modes = kiv_test::only(s.events, "mode");
    ASSERT_EQ(modes.size(), 3u);
    const auto waited = key_events.back().us - modes[2].us;
    EXPECT_GE(waited, 2 * 1'280'000);
    EXPECT_LT(waited, 2 * 1'280'000 + 60'000) << "not one pulse step (100 ms) ran";

    // Stopped in the two seconds after the banner: the closing picture, the slogan's cells
    // black on black, the credits on row 1 and at the end of row 24 in light cyan.
    const auto stop = static_cast<double>(key_events.back().us + 1'700'000 + 1'000'000) / 1e6;
    const auto dir = intro_folder("banner");
    const auto run = kiv_test::run(
        dir / "TORKIV.EXE", {"--type=" + keys, "--max-time=" + std::to_string(stop), "--dump=end.bin"}, dir);
    ASSERT_EQ(run.exit_code, 81) << run.err;
    const auto dump = kiv_test::read_bytes(dir / "end.bin");
    const std::string credits = "Music/VGA/Code By: Vondrel * (KiV)";
    EXPECT_EQ(kiv_test::dump_row(dump, 0, 0, 35), credits + " ");
    EXPECT_EQ(kiv_test::dump_row(dump, 23, 45, 35), credits + " ");
    EXPECT_EQ(kiv_test::dump_row(dump, 23, 32, 13), "\xFA\xFE\xFA KiV Kicks");
    for (int col = 32; col < 45; ++col) EXPECT_EQ(kiv_test::dump_attribute(dump, col, 23), 0x00) << col;
    for (int col = 45; col < 79; ++col) EXPECT_EQ(kiv_test::dump_attribute(dump, col, 23), 0x0B) << col;
    EXPECT_NE(kiv_test::dump_row(dump, 10), std::string(80, ' ')) << "the closing picture stands";
}

}  // namespace
