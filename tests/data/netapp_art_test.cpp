// netapp's screens as its code relies on them: where the answers are typed, where the prompts
// are written, and the cells the code writes the configured phone numbers into. Columns and rows
// count from 1, as netapp counts them.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/binart.h"

namespace {

struct Cell {
    std::uint8_t ch, attr;
};

class Picture {
public:
    explicit Picture(const char* name) : name_(name) {
        const std::string path = std::string(KIV_NETAPP_ART_DIR) + "/" + name + ".BIN";
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path);
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
        const auto loaded = binart::load(file);
        screen_ = loaded.screen;
        sauce_ = loaded.sauce;
    }

    Cell at(int x, int y) const {
        const auto i = static_cast<std::size_t>(((y - 1) * 80 + (x - 1)) * 2);
        return {screen_[i], screen_[i + 1]};
    }

    std::string text(int y, int from = 1, int to = 80) const {
        std::string s;
        for (int x = from; x <= to; ++x) s += static_cast<char>(at(x, y).ch);
        return s;
    }

    const std::string& name() const { return name_; }
    const binart::Sauce& sauce() const { return sauce_; }

private:
    std::string name_;
    pc::ScreenImage screen_{};
    binart::Sauce sauce_{};
};

const Picture& picture(const char* name) {
    static const std::vector<Picture> all = [] {
        std::vector<Picture> v;
        for (const char* n : {"OPENING", "TITLE", "FORM", "STATEMENT", "UPLOAD", "CREDIT", "FINAL"})
            v.emplace_back(n);
        return v;
    }();
    for (const auto& p : all)
        if (p.name() == name) return p;
    throw std::runtime_error(std::string("no picture ") + name);
}

bool blank_on_black(Cell c) { return c.ch == 0x20 && (c.attr & 0x70) == 0; }

// A bracketed dotted field, as the user sees it before typing: "[" left of where the cursor is
// put, at least `dots` middle dots in dark grey from there, and "]" after them.
void expect_field(const Picture& p, int x, int y, int dots) {
    SCOPED_TRACE(p.name() + " field at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    EXPECT_EQ(p.at(x - 1, y).ch, '[');
    int n = 0;
    while (x + n <= 80 && p.at(x + n, y).ch == 0xFA) {
        EXPECT_EQ(p.at(x + n, y).attr, 0x08) << "column " << x + n;
        ++n;
    }
    EXPECT_GE(n, dots);
    EXPECT_EQ(x + n <= 80 ? p.at(x + n, y).ch : 0, ']') << "after " << n << " dots";
}

TEST(NetappPictures, AllLoadAsTheBuildReadsThem) {
    for (const char* n : {"OPENING", "TITLE", "FORM", "STATEMENT", "UPLOAD", "CREDIT", "FINAL"})
        EXPECT_NO_THROW(picture(n)) << n;
}

TEST(NetappPictures, FormShowsAFieldWhereEachAnswerIsTyped) {
    const Picture& form = picture("FORM");
    const char* labels[14] = {"Handle",
                              "Full Name",
                              "Voice Phone",
                              "City / State",
                              "Board Phone",
                              "Board Name",
                              "BBS Software",
                              "Front End Mailer",
                              "When did you open",
                              "Number Of Users",
                              "Other Networks",
                              nullptr,
                              "Group Affiliations",
                              nullptr};
    for (int k = 1; k <= 14; ++k) {
        const int y = 3 + k;
        expect_field(form, 30, y, 40);
        if (labels[k - 1] == nullptr) continue;
        EXPECT_NE(form.text(y, 1, 28).find(labels[k - 1]), std::string::npos)
            << "label \"" << labels[k - 1] << "\" missing on row " << y << ": " << form.text(y, 1, 28);
    }
    std::string heading;
    for (int y = 1; y <= 3; ++y) heading += form.text(y);
    EXPECT_NE(heading.find("VurNet"), std::string::npos) << heading;
}

TEST(NetappPictures, StatementShowsItsThreeFields) {
    for (const int y : {12, 14, 16}) expect_field(picture("STATEMENT"), 10, y, 40);
}

TEST(NetappPictures, LeaveTheTouchPromptRowToTheRunningLight) {
    // The light lights every cell of row 24 whose attribute is exactly 8; the prompt is written at
    // column 30 and a black blank at column 60 of row 25, where the cursor then waits.
    for (const char* n : {"STATEMENT", "CREDIT"}) {
        const Picture& p = picture(n);
        for (int x = 1; x <= 80; ++x) {
            EXPECT_TRUE(blank_on_black(p.at(x, 24))) << n << " at (" << x << ", 24)";
            EXPECT_NE(p.at(x, 24).attr, 0x08) << n << " at (" << x << ", 24)";
        }
        EXPECT_TRUE(blank_on_black(p.at(60, 25))) << n;
    }
}

TEST(NetappPictures, LeaveTheEnterPromptItsCells) {
    // "Press [ ENTER ] " and the spinner: 17 cells from wherever the cursor stands.
    struct Where {
        const char* name;
        int x, y;
    };
    for (const auto& w : {Where{"TITLE", 1, 1}, Where{"FORM", 1, 18}, Where{"UPLOAD", 60, 25}})
        for (int x = w.x; x < w.x + 17; ++x)
            EXPECT_TRUE(blank_on_black(picture(w.name).at(x, w.y)))
                << w.name << " at (" << x << ", " << w.y << ")";
}

TEST(NetappPictures, HoldAPlaceholderWhereTheCodeWritesEachPhoneNumber) {
    // 20 cells in white on black from the given cell: a number, then blanks. The code writes the
    // configured number over them.
    struct Slot {
        const char* name;
        int x, y;
        const char* nearby;  // what the number belongs to, on the same row or the ones above
    };
    for (const auto& s : {Slot{"UPLOAD", 30, 13, "Quillmarsh"}, Slot{"CREDIT", 38, 14, "Dunvasket"}}) {
        SCOPED_TRACE(s.name);
        const Picture& p = picture(s.name);
        const std::string slot = p.text(s.y, s.x, s.x + 19);
        const auto end = slot.find_last_not_of(' ');
        ASSERT_NE(end, std::string::npos) << "no placeholder number";
        EXPECT_FALSE(std::isdigit(p.at(s.x - 1, s.y).ch)) << "the number starts before the slot";
        for (std::size_t i = 0; i <= end; ++i)
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(slot[i])) || slot[i] == '-') << slot;
        for (int x = s.x; x < s.x + 20; ++x) EXPECT_EQ(p.at(x, s.y).attr, 0x0F) << "column " << x;
        if (s.x + 20 <= 80) {
            EXPECT_TRUE(blank_on_black(p.at(s.x + 20, s.y))) << "a longer number would run into art";
        }
        std::string around;
        for (int y = s.y - 2; y <= s.y; ++y) around += p.text(y);
        EXPECT_NE(around.find(s.nearby), std::string::npos) << around;
    }
}

TEST(NetappPictures, OpeningIsWhiteTextOnBlackBelowTheDeviceList) {
    // The program starts with the cursor on row 2, under the DOS prompt; the Enter prompt and
    // then the music kit's device list are written from there.
    const Picture& p = picture("OPENING");
    for (int y = 2; y <= 12; ++y)
        for (int x = 1; x <= 80; ++x) EXPECT_TRUE(blank_on_black(p.at(x, y))) << "(" << x << ", " << y << ")";
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            const Cell c = p.at(x, y);
            EXPECT_EQ(c.attr & 0x70, 0) << "(" << x << ", " << y << ")";
            if (c.ch == 0x20) continue;
            const int fg = c.attr & 0x0F;
            EXPECT_TRUE(fg == 0x07 || fg == 0x08 || fg == 0x0F) << "(" << x << ", " << y << ")";
        }
}

constexpr const char* all_screens[] = {"OPENING", "TITLE", "FORM", "STATEMENT", "UPLOAD", "CREDIT", "FINAL"};

bool frame_side(std::uint8_t ch) { return ch == 0xB3 || ch == 0xBA; }
bool frame_char(std::uint8_t ch) {
    return (ch >= 0xB3 && ch <= 0xDA && ch != 0xB0 && ch != 0xB1 && ch != 0xB2) || ch == 0xFE;
}

TEST(NetappPictures, NothingRunsIntoAFramesSide) {
    // A frame's side has room on both hands: text or a field that touches it reads as running
    // through the border.
    for (const char* n : all_screens) {
        const Picture& p = picture(n);
        for (int y = 2; y <= 24; ++y)
            for (int x = 1; x <= 80; ++x) {
                if (!frame_side(p.at(x, y).ch) || !frame_char(p.at(x, y - 1).ch) ||
                    !frame_char(p.at(x, y + 1).ch))
                    continue;
                for (const int nx : {x - 1, x + 1}) {
                    if (nx < 1 || nx > 80 || frame_char(p.at(nx, y).ch)) continue;
                    EXPECT_EQ(p.at(nx, y).ch, 0x20)
                        << n << ": (" << nx << ", " << y << ") touches the frame at column " << x;
                }
            }
    }
}

TEST(NetappPictures, JunctionsMeetALine) {
    // A tee on a frame's side opens onto a rule across; without one it points into nothing.
    for (const char* n : all_screens) {
        const Picture& p = picture(n);
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                const std::uint8_t ch = p.at(x, y).ch;
                if (ch == 0xC3 || ch == 0xCC) {
                    EXPECT_TRUE(x < 80 && (p.at(x + 1, y).ch == 0xC4 || p.at(x + 1, y).ch == 0xCD))
                        << n << " (" << x << ", " << y << ")";
                }
                if (ch == 0xB4 || ch == 0xB9) {
                    EXPECT_TRUE(x > 1 && (p.at(x - 1, y).ch == 0xC4 || p.at(x - 1, y).ch == 0xCD))
                        << n << " (" << x << ", " << y << ")";
                }
            }
    }
}

TEST(NetappPictures, RulesStandCentred) {
    // A row that holds only a rule (lines and the dots that end it) sits in the middle of the
    // 80 columns, as the text centred between the rules does.
    for (const char* n : all_screens) {
        const Picture& p = picture(n);
        for (int y = 1; y <= 25; ++y) {
            int first = 0, last = 0;
            bool only_rule = true;
            for (int x = 1; x <= 80; ++x) {
                const std::uint8_t ch = p.at(x, y).ch;
                if (ch == 0x20 || ((x == 1 || x == 80) && (ch == 0xDD || ch == 0xDE))) continue;  // side bars
                only_rule = only_rule && (ch == 0xC4 || ch == 0xCD || ch == 0xFA);
                if (first == 0) first = x;
                last = x;
            }
            if (first == 0 || !only_rule || last - first < 10) continue;
            EXPECT_EQ(first + last, 81)
                << n << " row " << y << ": a rule from column " << first << " to " << last;
        }
    }
}

TEST(NetappPictures, SauceRecordsSayHowEachIsShown) {
    // An editor opens the title in the 50-line font it is drawn for; every screen is dated in
    // the pack's year.
    for (const char* n : all_screens) {
        const binart::Sauce& s = picture(n).sauce();
        EXPECT_EQ(s.font, std::string(n) == "TITLE" ? "IBM VGA50" : "IBM VGA") << n;
        EXPECT_EQ(s.date.substr(0, 4), "1994") << n;
        EXPECT_EQ(s.file_type, 40) << n;
        EXPECT_EQ(s.tflags & 0x06, 0x04) << n << ": 9-dot letter spacing";
    }
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(PackPhoneNumbers, EachBoardHasOneNumberAcrossThePack) {
    // The numbers netapp writes by default and the ones the intro's scroller gives: a board is
    // called at one number, and no two boards (nor the voice line) share one.
    const std::string source = KIV_SOURCE_DIR;
    const std::string cmake = read_text(source + "/netapp/CMakeLists.txt");
    const std::string scroll = read_text(source + "/data/packintro/scroll.txt");
    std::map<std::string, std::string> number_of;  // board -> number, local part
    std::map<std::string, std::string> owner_of;   // number -> board
    const auto note = [&](const std::string& board, const std::string& number, const std::string& where) {
        SCOPED_TRACE(where);
        if (const auto it = number_of.find(board); it != number_of.end()) {
            EXPECT_EQ(it->second, number) << board << " has two numbers";
        }
        if (const auto it = owner_of.find(number); it != owner_of.end()) {
            EXPECT_EQ(it->second, board) << number << " belongs to two";
        }
        number_of[board] = number;
        owner_of[number] = board;
    };
    const std::regex setting(R"re(set\((KIV_NETAPP_\w+_PHONE) "[0-9-]*?([0-9]{3}-[0-9]{4})")re");
    int settings = 0;
    for (std::sregex_iterator it(cmake.begin(), cmake.end(), setting), end; it != end; ++it, ++settings)
        note((*it)[1] == "KIV_NETAPP_HQ_PHONE" ? "Quillmarsh" : "Dunvasket", (*it)[2],
             "netapp/CMakeLists.txt");
    EXPECT_EQ(settings, 2);
    // In the scroller a number belongs to the board named last before it in its sentence.
    const std::regex number(R"([0-9]{3}-[0-9]{4})");
    int numbers = 0;
    for (std::sregex_iterator it(scroll.begin(), scroll.end(), number), end; it != end; ++it, ++numbers) {
        const std::size_t at = static_cast<std::size_t>(it->position());
        const std::size_t sentence = scroll.find_last_of(".!?", at);
        const std::string before = scroll.substr(sentence == std::string::npos ? 0 : sentence,
                                                 at - (sentence == std::string::npos ? 0 : sentence));
        std::string board = "voice line";
        std::size_t best = 0;
        for (const char* b : {"Quillmarsh", "Dunvasket"})
            if (const auto k = before.rfind(b); k != std::string::npos && k + 1 > best) {
                board = b;
                best = k + 1;
            }
        note(board, it->str(), "data/packintro/scroll.txt");
    }
    EXPECT_GE(numbers, 1);
}

TEST(PackFiles, FileIdDizKeepsToFortyFiveColumns) {
    // Boards show the description in a 45-column box, ten lines at most; a rule across it spans
    // the box exactly.
    const std::string diz = read_text(std::string(KIV_SOURCE_DIR) + "/data/FILE_ID.DIZ");
    std::istringstream in(diz);
    std::string line;
    int lines = 0, rules = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++lines;
        EXPECT_LE(line.size(), 45u) << "line " << lines << ": " << line;
        if (line.find("\xC4\xC4\xC4\xC4") != std::string::npos) {
            ++rules;
            EXPECT_EQ(line.size(), 45u) << "the rule on line " << lines;
        }
    }
    EXPECT_LE(lines, 10);
    EXPECT_GE(rules, 1);
}

}  // namespace
