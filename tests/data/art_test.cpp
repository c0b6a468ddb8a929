// The pictures as the code relies on them, and the converter's refusal of broken pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "joinapp_art.h"
#include "tests/support/scenario.h"
#include "tools/binart.h"

namespace {

namespace art = joinapp::art;

struct Cell {
    std::uint8_t ch, attr;
};

Cell cell(const pc::ScreenImage& s, int x, int y) {
    const auto at = static_cast<std::size_t>((y * 80 + x) * 2);
    return {s[at], s[at + 1]};
}

std::string row_text(const pc::ScreenImage& s, int y, int from = 0, int to = 80) {
    std::string text;
    for (int x = from; x < to; ++x) text += static_cast<char>(cell(s, x, y).ch);
    return text;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A field as a form picture must show it: where the editor writes, the template as placeholder.
struct Field {
    int x, y;
    std::string templ;
    int length;
    const char* label;  // nullptr: the field goes unlabelled
};

const std::string phone = "[   ]   \xF9    ";
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::vector<Field> common_fields() {
    return {
        {16, 6, blanks(24), 23, "Handle"},
        {16, 8, blanks(24), 23, "REAL Name"},
        {16, 10, blanks(2), 2, "Age"},
        {16, 12, phone, 13, "Voice Phone"},
        {16, 14, blanks(34), 30, "Address"},
        {16, 15, blanks(34), 30, nullptr},
        {16, 16, blanks(34), 30, nullptr},
        {16, 18, blanks(34), 30, "Affiliations"},
        {46, 7, blanks(34), 30, "Your BBS Name"},
        {63, 8, phone, 13, "Your BBS Number"},
        {63, 9, blanks(13), 13, "Your BBS Software"},
        {63, 10, blanks(13), 13, "BBS NUP"},
    };
}

struct Form {
    const char* name;
    const pc::ScreenImage* picture;
    const char* title;
    std::vector<Field> last;  // fields 12 on, at (63, 11), (63, 12), (63, 13)
    int free_from_row;        // first of the right-column rows this form leaves without a field
};

const std::vector<Form>& forms() {
    static const std::vector<Form> table = {
        {"ANSI",
         &art::ANSI,
         "ANSi Artist Application",
         {{63, 11, blanks(2), 2, "Rate Your ANSIs"},
          {63, 12, blanks(3), 3, "Longest ANSI"},
          {63, 13, blanks(13), 13, "ANSi Drawing Program"}},
         14},
        {"LIT",
         &art::LIT,
         "Literature Application",
         {{63, 11, blanks(2), 2, "Rate Your LITs"},
          {63, 12, blanks(3), 3, "Longest LIT"},
          {63, 13, blanks(13), 13, "ANSi Drawing Program"}},
         14},
        {"VGA",
         &art::VGA,
         "VGA Artist Application",
         {{63, 11, blanks(2), 2, "Rate Your VGAs"},
          {63, 12, "    x    ", 9, "Highest Resolution"},
          {63, 13, blanks(13), 13, "VGA Drawing Program"}},
         14},
        {"CODE",
         &art::CODE,
         "Coder Application",
         {{63, 11, blanks(2), 2, "Rate Your Code"},
          {63, 12, blanks(9), 9, "Largest Program"},
          {63, 13, blanks(13), 13, "Language"}},
         14},
        {"COUR",
         &art::COUR,
         "Courier Application",
         {{63, 11, blanks(3), 3, "Do You Call LD"}, {63, 12, blanks(13), 13, "How Often"}},
         13},
        {"SITE", &art::SITE, "Distro Site Application", {{63, 11, blanks(18), 16, "BBS Affiliations"}}, 12},
    };
    return table;
}

TEST(FormPictures, ShowEveryFieldsTemplateWithItsLabel) {
    for (const auto& form : forms()) {
        auto fields = common_fields();
        fields.insert(fields.end(), form.last.begin(), form.last.end());
        for (const auto& f : fields) {
            SCOPED_TRACE(std::string(form.name) + " field at (" + std::to_string(f.x) + ", " +
                         std::to_string(f.y) + ")");
            // Exactly as long as the answer: the template's tail is never reached, and dots past
            // the answer would promise room the editor does not give.
            ASSERT_LE(f.x + f.length, 80);
            for (int i = 0; i < f.length; ++i) {
                const auto want = f.templ[static_cast<std::size_t>(i)] == ' '
                                      ? std::uint8_t{0xFA}
                                      : static_cast<std::uint8_t>(f.templ[static_cast<std::size_t>(i)]);
                const Cell c = cell(*form.picture, f.x + i, f.y);
                EXPECT_EQ(c.ch, want) << "column " << f.x + i;
                EXPECT_EQ(c.attr, 0x08) << "column " << f.x + i;
            }
            if (f.x + f.length < 80) {
                const Cell after = cell(*form.picture, f.x + f.length, f.y);
                EXPECT_FALSE(after.ch == 0xFA && after.attr == 0x08) << "placeholder runs past the answer";
            }
            if (f.label == nullptr) continue;
            // Field 8 is labelled on the row above, every other one to its left.
            const bool above = f.x == 46 && f.y == 7;
            const std::string where =
                above ? row_text(*form.picture, f.y - 1, f.x) : row_text(*form.picture, f.y, 0, f.x);
            EXPECT_NE(where.find(f.label), std::string::npos)
                << "label \"" << f.label << "\" missing: " << where;
        }
    }
}

TEST(FormPictures, LeaveUnusedPositionsWithoutPlaceholder) {
    for (const auto& form : forms()) {
        for (int y = form.free_from_row; y <= 13; ++y)
            for (int x = 63; x < 80; ++x)
                EXPECT_NE(cell(*form.picture, x, y).ch, 0xFA)
                    << form.name << " at (" << x << ", " << y << ")";
    }
}

TEST(FormPictures, CarryTitleAndGeneratorName) {
    for (const auto& form : forms()) {
        EXPECT_NE(lower(row_text(*form.picture, 2)).find(lower(form.title)), std::string::npos) << form.name;
        const auto footer = row_text(*form.picture, 22);
        EXPECT_NE(footer.find("KiV"), std::string::npos) << form.name;
        EXPECT_NE(footer.find("APPLICATION GENERATOR"), std::string::npos) << form.name;
    }
}

// The arms of CP437's line characters (B3h-DAh): up, down, left, right.
struct Arms {
    bool up, down, left, right;
};

Arms arms(std::uint8_t ch) {
    if (ch < 0xB3 || ch > 0xDA) return {};
    // One row per character from B3h, as the code page draws it.
    static constexpr const char* table[] = {
        "UD  ", "UDL ", "UDL ", "UDL ", " DL ", " DL ", "UDL ", "UD  ",   // │ ┤ ╡ ╢ ╖ ╕ ╣ ║
        " DL ", "U L ", "U L ", "U L ", " DL ", "U  R", "U LR", " DLR",   // ╗ ╝ ╜ ╛ ┐ └ ┴ ┬
        "UD R", "  LR", "UDLR", "UD R", "UD R", "U  R", " D R", "U LR",   // ├ ─ ┼ ╞ ╟ ╚ ╔ ╩
        " DLR", "UD R", "  LR", "UDLR", "U LR", "U LR", " DLR", " DLR",   // ╦ ╠ ═ ╬ ╧ ╨ ╤ ╥
        "U  R", "U  R", " D R", " D R", "UDLR", "UDLR", "U L ", " D R"};  // ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌
    static_assert(std::size(table) == 0xDA - 0xB3 + 1);
    const char* a = table[ch - 0xB3];
    return {a[0] == 'U', a[1] == 'D', a[2] == 'L', a[3] == 'R'};
}

struct Picture {
    const char* name;
    const pc::ScreenImage* image;
};

const Picture pictures[] = {{"ANSI", &art::ANSI}, {"LIT", &art::LIT},         {"VGA", &art::VGA},
                            {"CODE", &art::CODE}, {"COUR", &art::COUR},       {"SITE", &art::SITE},
                            {"MENU", &art::MENU}, {"COMMENT", &art::COMMENT}, {"KIV_LOGO", &art::KIV_LOGO},
                            {"END", &art::END}};

TEST(Pictures, CloseEveryFrame) {
    // A line reaches another line that reaches back, or ends on a square or diamond; never in
    // the air, on a field, on text or off the screen.
    auto ends_well = [](const pc::ScreenImage& s, int x, int y, bool Arms::*back) {
        if (x < 0 || x >= 80 || y < 0 || y >= 25) return false;
        const std::uint8_t ch = cell(s, x, y).ch;
        return arms(ch).*back || ch == 0xFE || ch == 0x04;
    };
    for (const auto& p : pictures)
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x) {
                const Arms a = arms(cell(*p.image, x, y).ch);
                const std::string at =
                    std::string(p.name) + " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                EXPECT_TRUE(!a.up || ends_well(*p.image, x, y - 1, &Arms::down)) << at << " up";
                EXPECT_TRUE(!a.down || ends_well(*p.image, x, y + 1, &Arms::up)) << at << " down";
                EXPECT_TRUE(!a.left || ends_well(*p.image, x - 1, y, &Arms::right)) << at << " left";
                EXPECT_TRUE(!a.right || ends_well(*p.image, x + 1, y, &Arms::left)) << at << " right";
            }
}

TEST(Pictures, SpellTheGroupKiV) {
    for (const auto& p : pictures)
        for (int y = 0; y < 25; ++y)
            EXPECT_EQ(row_text(*p.image, y).find("KIV"), std::string::npos) << p.name << " row " << y;
}

TEST(MenuPicture, CarriesTheEntriesInPlainColour) {
    const char* entries[] = {" ANSi Artist Application ", "  Literature Application ",
                             "  VGA Artist Application ", "    Coder Application    ",
                             "   Courier Application   ", " Distro Site Application ",
                             "       Exit to DOS       "};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(row_text(art::MENU, 16 + k, 27, 52), entries[k]) << "entry " << k;
        for (int x = 27; x <= 51; ++x)
            EXPECT_EQ(cell(art::MENU, x, 16 + k).attr, 0x0F) << "entry " << k << " column " << x;
    }
}

TEST(CommentPicture, LeavesTheWritingAreaBlankAndNamesEsc) {
    // 0Fh: the colour of typed text and of the blank the editor puts back on Delete.
    for (int y = 4; y <= 18; ++y)
        for (int x = 3; x <= 76; ++x) {
            const Cell c = cell(art::COMMENT, x, y);
            EXPECT_TRUE(c.ch == 0x20 && c.attr == 0x0F) << "(" << x << ", " << y << ")";
        }
    bool esc = false;
    for (int y = 0; y < 25; ++y)
        esc = esc || row_text(art::COMMENT, y).find("Esc ends the comments") != std::string::npos;
    EXPECT_TRUE(esc);
}

bool blank(Cell c) { return (c.ch == 0x20 || c.ch == 0x00 || c.ch == 0xFF) && (c.attr & 0x70) == 0; }

TEST(FramePictures, KeepTheirBottomRowsBlank) {
    for (const auto* picture : {&art::KIV_LOGO, &art::END})
        for (int y = 23; y <= 24; ++y)
            for (int x = 0; x < 80; ++x)
                EXPECT_TRUE(blank(cell(*picture, x, y)))
                    << (picture == &art::END ? "END" : "KIV_LOGO") << " (" << x << ", " << y << ")";
}

TEST(LogoPicture, UsesNoColourOne) {
    // The intro pulses DAC register 1 for its prompt; any cell in colour 1 would pulse with it.
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x) {
            const Cell c = cell(art::KIV_LOGO, x, y);
            EXPECT_NE(c.attr & 0x0F, 1) << "foreground at (" << x << ", " << y << ")";
            EXPECT_NE((c.attr >> 4) & 0x07, 1) << "background at (" << x << ", " << y << ")";
        }
}

// --- the converter ---

std::string picture_file(std::size_t bytes, binart::Sauce sauce) {
    std::string data;
    for (std::size_t i = 0; i < bytes; ++i) data += static_cast<char>(i % 2 ? 0x1E : 'A' + i % 26);
    return data + binart::make_sauce(sauce, bytes);
}

binart::Sauce good_sauce() {
    binart::Sauce s;
    s.title = "test";
    s.data_type = binart::data_type_binary_text;
    s.file_type = binart::file_type_80_columns;
    s.tflags = 0x04;
    s.font = "IBM VGA";
    return s;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST(BinaryText, PadsAShortPictureWithBlanks) {
    // One row and a half, the last cell without its attribute.
    const auto file = bytes_of(picture_file(241, good_sauce()));
    const auto picture = binart::load(file);
    EXPECT_EQ(picture.stored_bytes, 241u);
    EXPECT_EQ(picture.screen[0], 'A');
    EXPECT_EQ(picture.screen[240], 'A' + 240 % 26);
    EXPECT_EQ(picture.screen[241], 0x07);
    for (std::size_t i = 242; i < pc::screen_bytes; i += 2) {
        ASSERT_EQ(picture.screen[i], 0x20) << i;
        ASSERT_EQ(picture.screen[i + 1], 0x07) << i;
    }
}

TEST(BinaryText, KeepsAPictureWhoseLastByteIsTheEofCode) {
    std::string data(pc::screen_bytes, '\x1A');
    const auto file = bytes_of(data + binart::make_sauce(good_sauce(), data.size()));
    const auto picture = binart::load(file);
    EXPECT_EQ(picture.stored_bytes, pc::screen_bytes);
    EXPECT_EQ(picture.screen[3999], 0x1A);
}

TEST(BinaryText, RefusesWhatTheProgramsCannotShow) {
    auto wrong = [](auto change) {
        auto s = good_sauce();
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {"larger than a screen", picture_file(4002, good_sauce()), "4002 bytes"},
        {"no SAUCE", std::string(4000, ' '), "no SAUCE record"},
        {"another data type", picture_file(4000, wrong([](binart::Sauce& s) { s.data_type = 1; })),
         "data type is 1"},
        {"160 columns", picture_file(4000, wrong([](binart::Sauce& s) { s.file_type = 80; })), "160 columns"},
        {"iCE colours", picture_file(4000, wrong([](binart::Sauce& s) { s.tflags = 0x05; })), "iCE"},
        {"another font", picture_file(4000, wrong([](binart::Sauce& s) { s.font = "Amiga Topaz 1"; })),
         "Topaz"},
        {"comments missing", picture_file(4000, wrong([](binart::Sauce& s) { s.comments = 2; })), "COMNT"},
    };
    for (const auto& c : cases) {
        try {
            binart::load(bytes_of(c.file));
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

kiv_test::CommandRun artconv(const std::string& args) {
    return kiv_test::run_command(std::string(KIV_ARTCONV) + " " + args);
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(Artconv, FailsTheBuildNamingTheBrokenPicture) {
    const std::string args = "--namespace art --header artconv_test.h --source artconv_test.cpp ART_GOOD.BIN";
    write("ART_GOOD.BIN", picture_file(4000, good_sauce()));
    write("ART_HUGE.BIN", picture_file(4160, good_sauce()));
    write("ART_BARE.BIN", std::string(4000, ' '));
    for (const char* bad : {"ART_HUGE.BIN", "ART_BARE.BIN"}) {
        std::remove("artconv_test.h");
        const auto run = artconv(args + " " + bad);
        EXPECT_NE(run.status, 0) << bad;
        EXPECT_NE(run.output.find(bad), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("ART_GOOD.BIN"), std::string::npos) << run.output;
        EXPECT_FALSE(exists("artconv_test.h")) << bad;
    }
    const auto run = artconv(args);
    EXPECT_EQ(run.status, 0) << run.output;
    std::ifstream header("artconv_test.h");
    const std::string text{std::istreambuf_iterator<char>(header), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("extern const pc::ScreenImage ART_GOOD;"), std::string::npos) << text;
}

}  // namespace
