// DOS processes: exec finds a marked file and runs the registered program as a child in the
// same machine; whatever way the child ends, its files are closed, its blocks freed and the
// parent goes on with its own files, blocks and run-time state.
#include "pc/process.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/trace.h"
#include "pc/crt.h"
#include "pc/heap.h"
#include "pc/pascal.h"
#include "tests/support/machine_test.h"

namespace {

using kiv_test::MachineTest;

std::string mark(std::string_view name) {
    return std::string(pc::program_mark_prefix) + std::string(name) + pc::program_mark_end;
}

// What the child program does this time; it runs as KIDTEST.
std::function<void()> child_body;
void KIDTEST() { child_body(); }

class ProcessTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        pc::machine().register_program({"KIDTEST", &KIDTEST, 4096});
        make_file("Kid.EXE", std::string("MZ\x90\0junk", 8) + mark("KIDTEST") + "tail");
        child_body = [] {};
    }
    pc::Dos& dos() { return pc::machine().dos(); }
    pc::Heap& heap() { return pc::machine().heap(); }
};

TEST_F(ProcessTest, ExecRunsTheMarkedProgramAsAChildAndReturnsItsExitCode) {
    std::string child_saw;
    child_body = [&] {
        child_saw = pc::machine().process().name + "|" + pc::machine().process().command_tail + "|" +
                    std::to_string(pc::machine().process_depth());
        pc::terminate(7);
    };
    const pc::DosResult ran = dos().exec("KID.exe", " /q");
    ASSERT_TRUE(ran.ok()) << ran.error;
    EXPECT_EQ(ran.value, 7u);
    EXPECT_EQ(child_saw, "KID.exe| /q|2");
    EXPECT_EQ(pc::machine().process_depth(), 1u);
    EXPECT_EQ(monitor.lines(), (std::vector<std::string>{
                                   R"({"ev":"exec","path":"KID.exe","started":true})",
                                   R"({"ev":"exit","path":"KID.exe","code":7})",
                               }));
}

TEST_F(ProcessTest, ExecRefusesWhatItCannotRunWithTheDosError) {
    make_file("plain.exe", "MZ an ordinary program");
    make_file("other.exe", "MZ" + mark("NOTHERE"));
    make_file("lower.exe", "MZ" + std::string(pc::program_mark_prefix) + "kidtest\x1A");
    make_file("long.exe", "MZ" + mark("KIDTEST99"));
    std::filesystem::create_directory(path("dir.exe"));
    struct Case {
        const char* name;
        int error;
    };
    for (const Case& c :
         {Case{"flames.exe", 2}, Case{"plain.exe", 11}, Case{"other.exe", 11}, Case{"lower.exe", 11},
          Case{"long.exe", 11}, Case{"dir.exe", 2}, Case{"..\\kid.exe", 3}, Case{"D:kid.exe", 15}}) {
        monitor.events.clear();
        EXPECT_EQ(dos().exec(c.name, "").error, c.error) << c.name;
        EXPECT_EQ(monitor.lines(),
                  std::vector<std::string>{"{\"ev\":\"exec\",\"path\":" + host::json_string(c.name) +
                                           ",\"started\":false}"})
            << c.name;
    }
    // A second copy of a running program: the machine's music would be the first copy's.
    bool nested = false;
    child_body = [&] { nested = dos().exec("kid.exe", "").error == 8; };
    EXPECT_EQ(dos().exec("kid.exe", "").error, 0);
    EXPECT_TRUE(nested);
    // No room for the child's image: not enough memory.
    const std::uint32_t free_bytes = heap().largest_free();
    const pc::far_ptr filler = heap().allocate(free_bytes - 1024);
    EXPECT_EQ(dos().exec("kid.exe", "").error, 8);
    heap().release(filler);
    EXPECT_EQ(dos().exec("kid.exe", "").error, 0);
}

TEST_F(ProcessTest, ChildsFilesAndBlocksGoBackAndTheParentsStay) {
    pc::pascal::start();
    pc::pascal::TextColor(14);
    pc::pascal::TextFile parent_file;
    pc::pascal::Assign(parent_file, "PARENT.TXT");
    pc::pascal::Rewrite(parent_file);
    pc::pascal::Write(parent_file, "before ");
    const pc::far_ptr parent_block = heap().allocate(1000);
    const std::uint32_t free_before = heap().total_free();

    std::uint8_t child_attr = 0;
    child_body = [&] {
        // A process of its own: its run-time starts afresh from the screen it finds.
        child_attr = pc::pascal::TextAttr();
        pc::pascal::TextColor(9);
        pc::crt::FILE* out = pc::crt::fopen("child.txt", "w");
        pc::crt::fputs("buffered, never closed\n", out);
        heap().allocate(5000);
        static pc::pascal::TextFile child_file;  // outlives the child
        pc::pascal::Assign(child_file, "CHILD2.TXT");
        pc::pascal::Rewrite(child_file);
        pc::pascal::Write(child_file, "pascal");
        pc::terminate(0);
    };
    ASSERT_TRUE(dos().exec("kid.exe", "").ok());
    EXPECT_EQ(child_attr, 0x07);
    EXPECT_EQ(file("child.txt"), "buffered, never closed\r\n");
    EXPECT_EQ(file("CHILD2.TXT"), "pascal");
    EXPECT_EQ(heap().total_free(), free_before) << "the child's image and block are free";
    EXPECT_EQ(pc::pascal::TextAttr(), 0x0E) << "the parent's colour is its own";

    pc::pascal::WriteLn(parent_file, "after");
    pc::pascal::Close(parent_file);
    EXPECT_EQ(file("PARENT.TXT"), "before after\r\n");
    heap().release(parent_block);  // still the parent's to give back
}

TEST_F(ProcessTest, RunTimeErrorInTheChildReturnsToTheParent) {
    child_body = [] {
        pc::crt::FILE* out = pc::crt::fopen("log.txt", "w");
        pc::crt::fputs("so far", out);
        pc::runtime_error(5, "file access denied (X)");
    };
    const pc::DosResult ran = dos().exec("kid.exe", "");
    EXPECT_EQ(monitor.reports, std::vector<std::string>{"Runtime error 5: file access denied (X)"});
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(ran.value, 5u);
    EXPECT_EQ(file("log.txt"), "so far");
    EXPECT_EQ(pc::machine().process_depth(), 1u);
}

TEST_F(ProcessTest, RunStoppedInTheChildEndsTheWholeRunWithEveryFileWritten) {
    pc::crt::FILE* parent_out = pc::crt::fopen("parent.txt", "w");
    pc::crt::fputs("parent's", parent_out);
    child_body = [] {
        pc::crt::FILE* out = pc::crt::fopen("child.txt", "w");
        pc::crt::fputs("child's", out);
        pc::crt::getch();  // the test has no keys: the run is stopped here
    };
    EXPECT_THROW(dos().exec("kid.exe", ""), pc::RunStopped);
    EXPECT_EQ(pc::machine().process_depth(), 1u);
    EXPECT_EQ(file("child.txt"), "child's");
    dos().close_all();  // the host's way out
    EXPECT_EQ(file("parent.txt"), "parent's");
    const auto closes = std::count_if(monitor.events.begin(), monitor.events.end(),
                                      [](const kiv_test::ScriptedMonitor::Event& e) {
                                          return e.line().find("\"close\"") != std::string::npos;
                                      });
    EXPECT_EQ(closes, 2);
}

TEST(ProgramMark, FoundOnlyWhole) {
    struct Case {
        std::string bytes;
        std::optional<std::string> name;
    };
    const std::string prefix(pc::program_mark_prefix);
    for (const Case& c : {
             Case{"xx" + prefix + "FLAMES\x1Ayy", "FLAMES"},
             Case{prefix, std::nullopt},
             Case{prefix + "FLAMES", std::nullopt},
             Case{prefix + "\x1A", std::nullopt},
             Case{prefix + "Flames\x1A", std::nullopt},
             Case{prefix + "TOOLONGNM\x1A", std::nullopt},
             Case{prefix + std::string(1, '\0') + prefix + "NETAPP\x1A", "NETAPP"},
         }) {
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(pc::find_program_mark(bytes), c.name) << c.bytes;
    }
    static_assert(pc::is_program_mark("KiV Pack 16 program:FLAMES\x1A", "FLAMES"));
    static_assert(!pc::is_program_mark("KiV Pack 16 program:FLAMES", "FLAMES"));
}

}  // namespace
