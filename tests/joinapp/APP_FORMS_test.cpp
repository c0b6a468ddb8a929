// The forms and their application file: the name from the handle, the answers on disk as soon
// as they are given, the comments page, and a file that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "joinapp/APP.h"
#include "tests/joinapp/joinapp_fixture.h"

namespace joinapp_test {
namespace {

struct NameCase {
    const char* handle;
    const char* name;
};

class FileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileName, FollowsTheHandle) {
    char name[13];
    MAKENAME(GetParam().handle, name);
    EXPECT_STREQ(name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, FileName,
    ::testing::Values(NameCase{"Night.Owl 2", "NightOwl.APP"},
                      NameCase{"SHADOW.of.the.night", "SHADOWof.APP"}, NameCase{"123456789", "12345678.APP"},
                      NameCase{"ab cd.ef gh", "abcdefgh.APP"}, NameCase{"", "NONAME.APP"},
                      NameCase{" . .  ..", "NONAME.APP"}, NameCase{"nightOWL", "nightOWL.APP"},
                      NameCase{"\x8E"
                               "rger",
                               "\x8E"
                               "rger.APP"},
                      // What no plain file name here can hold becomes '_', so the file stays in
                      // the current directory.
                      NameCase{"/tmp/x", "_tmp_x.APP"}, NameCase{"..\\..\\boot", "__boot.APP"},
                      NameCase{"C:NUL", "C_NUL.APP"}, NameCase{"*?\"<>|", "______.APP"},
                      NameCase{"a\tb\x7F"
                               "c\x1B",
                               "a_b_c_.APP"},
                      NameCase{"A+B=C", "A_B_C.APP"}, NameCase{"[x],y;", "_x__y_.APP"},
                      // A device's name would send the answers to the screen or nowhere.
                      NameCase{"Con", "Con_.APP"}, NameCase{"n.u.l", "nul_.APP"},
                      NameCase{"L P T 1", "LPT1_.APP"}, NameCase{"Clock$", "Clock$_.APP"},
                      NameCase{"Connor", "Connor.APP"}, NameCase{"COM12", "COM12.APP"}));

// Header, title and empty line as every file starts, then the handle line.
std::string file_start(int header_blanks, int title_blanks, const std::string& title,
                       const std::string& handle) {
    const std::string ornament = "\xFA\xF9\xFE\xF9\xFA";
    return std::string(header_blanks, ' ') + "KiV \r\n" + std::string(title_blanks, ' ') + ornament + " " +
           title + " " + ornament + "\r\n\r\nHandle         : " + handle;
}
const std::string COMMENTS_HEADING = "\r\n\r\n" + std::string(29, ' ') + "\xFE   COMMENTS   \xFE\r\n\r\n";

class Forms : public JoinappTest {
protected:
    // The handle, then `questions` - 1 further answers "a", "b", ...
    void answer(const std::string& handle, int questions) {
        monitor.add(text(handle));
        monitor.add(key::Enter);
        for (int q = 1; q < questions; ++q) {
            monitor.add(text(std::string(1, static_cast<char>('a' + q - 1))));
            monitor.add(key::Enter);
        }
    }
    bool folder_holds_only(const std::vector<std::string>& names) const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        std::vector<std::string> want = names;
        std::sort(want.begin(), want.end());
        return found == want;
    }
};

TEST_F(Forms, EveryAnswerIsOnDiskAsSoonAsItsFieldIsLeft) {
    std::vector<std::string> seen;  // the file at each wait for a field's first key
    std::int8_t last_qst = -1;
    monitor.on_wait = [&] {
        if (DS().QST == last_qst) return;
        last_qst = DS().QST;
        seen.push_back(file("NightOwl.APP"));
    };
    answer("Night.Owl 2", 15);
    monitor.add(text("x"));
    monitor.add(key::Esc);
    ANSI();
    ASSERT_EQ(seen.size(), 16u);  // 15 questions and the first comment line
    EXPECT_EQ(seen[0], "");
    std::string written = file_start(39, 24, "ANSi Artist Application", "Night.Owl 2");
    EXPECT_EQ(seen[1], written);
    const char* labels[] = {
        "Real Name    : ", "Age          : ", "Voice Phone  : ", "Address      : ", "             : ",
        "             : ", "Affiliations : ", "BBS Name     : ", "BBS Number   : ", "BBS Software : ",
        "BBS NUP      : ", "ANSi Rating  : ", "Longest ANSi : ", "Software     : "};
    for (int q = 1; q < 15; ++q) {
        std::string answer(1, static_cast<char>('a' + q - 1));
        if (q == 3 || q == 9) answer = "[" + answer;  // the template's bracket, written as reached
        if (q == 12) answer += "/10";
        written += "\r\n" + std::string(labels[q - 1]) + answer;
        EXPECT_EQ(seen[static_cast<std::size_t>(q + 1)], written + (q == 14 ? COMMENTS_HEADING : "")) << q;
    }
    EXPECT_EQ(file("NightOwl.APP"), written + COMMENTS_HEADING + "x\r\n");
}

TEST_F(Forms, FifteenCommentLinesEndTheForm) {
    answer("Sysop", 13);
    std::string comments;
    for (int n = 0; n < 15; ++n) {
        const std::string line = n % 4 == 1 ? "" : "line " + std::to_string(n);
        monitor.add(text(line));
        monitor.add(key::Enter);
        comments += line + "\r\n";
    }
    monitor.add({'z', 0x2C});  // left for whoever reads next
    DISTRO();
    const std::string written = file("Sysop.APP");
    ASSERT_GE(written.size(), comments.size());
    EXPECT_EQ(written.substr(written.size() - comments.size()), comments);
    EXPECT_EQ(monitor.keys.size(), 1u);
    EXPECT_EQ(DS().QST, 30);
}

TEST_F(Forms, EscOnTheFirstCommentLineWritesItAndEndsTheForm) {
    answer("Sysop", 14);
    monitor.add(key::Esc);
    monitor.add({'z', 0x2C});
    COURIER();
    const std::string written = file("Sysop.APP");
    const std::string end = "How Often    : m" + COMMENTS_HEADING + "\r\n";
    ASSERT_GE(written.size(), end.size());
    EXPECT_EQ(written.substr(written.size() - end.size()), end);
    EXPECT_EQ(monitor.keys.size(), 1u);
    EXPECT_EQ(DS().QST, 16);
}

TEST_F(Forms, EscOnAQuestionMovesOnAndKeepsTheAnswer) {
    monitor.add(text("Sysop"));
    monitor.add(key::Esc);
    monitor.add(text("Real"));
    monitor.add(key::Esc);
    for (int q = 2; q < 13; ++q) monitor.add(key::Esc);
    monitor.add(key::Esc);
    DISTRO();
    const std::string written = file("Sysop.APP");
    EXPECT_EQ(written.substr(0, file_start(38, 24, "DiSTRO SiTE Application", "Sysop").size()),
              file_start(38, 24, "DiSTRO SiTE Application", "Sysop"));
    EXPECT_NE(written.find("\r\nReal Name    : Real\r\nAge          : \r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nBBS Affils   : " + COMMENTS_HEADING), std::string::npos);
}

TEST_F(Forms, FileThatCannotBeCreatedIsToldAndTheFormRunsOn) {
    std::filesystem::create_directory(folder / "NightOwl.APP");  // a folder in the file's way
    std::vector<std::string> bottom;                             // the bottom row as each field begins
    std::int8_t last_qst = -1;
    monitor.on_wait = [&] {
        if (DS().QST == last_qst) return;
        last_qst = DS().QST;
        bottom.push_back(row_text(24));
    };
    answer("Night.Owl", 15);
    monitor.add(key::Esc);
    ANSI();
    ASSERT_EQ(bottom.size(), 16u);
    EXPECT_EQ(bottom[0].find("Cannot"), std::string::npos);  // nothing to tell before the handle
    // From the field after the handle on, on the form and on the comments page alike.
    for (std::size_t n = 1; n < bottom.size(); ++n) {
        EXPECT_NE(bottom[n].find("Cannot create NightOwl.APP: "), std::string::npos)
            << n << ": " << bottom[n];
    }
    EXPECT_TRUE(monitor.keys.empty());

    // The next form has its file as usual, and no trace of the last one's trouble.
    bottom.clear();
    last_qst = -1;
    answer("Other", 15);
    monitor.add(key::Esc);
    LIT();
    for (const std::string& row : bottom) EXPECT_EQ(row.find("Cannot"), std::string::npos) << row;
    const std::string written = file("Other.APP");
    EXPECT_EQ(written.substr(0, file_start(38, 24, "Literature Application", "Other").size()),
              file_start(38, 24, "Literature Application", "Other"));
    EXPECT_TRUE(folder_holds_only({"NightOwl.APP", "Other.APP"}));
}

TEST_F(Forms, FullDiskIsToldAndTheFormRunsOn) {
    // Every write finds the disk full.
    const kiv_test::DiskRoom full(0);
    std::vector<std::string> bottom;
    std::int8_t last_qst = -1;
    monitor.on_wait = [&] {
        if (DS().QST == last_qst) return;
        last_qst = DS().QST;
        bottom.push_back(row_text(24));
    };
    answer("Night.Owl 2", 15);
    monitor.add(text("still asked"));
    monitor.add(key::Esc);
    ANSI();
    ASSERT_EQ(bottom.size(), 16u);
    for (std::size_t n = 1; n < bottom.size(); ++n) {
        EXPECT_NE(bottom[n].find(" Cannot write NightOwl.APP: disk full "), std::string::npos)
            << n << ": " << bottom[n];
    }
    EXPECT_TRUE(monitor.keys.empty());
}

}  // namespace
}  // namespace joinapp_test
