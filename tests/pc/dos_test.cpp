#include "pc/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/programs.h"
#include "tests/support/machine_test.h"

namespace {

namespace fs = std::filesystem;
using kiv_test::MachineTest;
using pc::OpenMode;
using pc::SeekFrom;

std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class DosTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        make_file("NightOwl.APP", "owl");
        fs::create_directory(path("Sub"));
        make_file("Sub/Inner.txt", "inner");
        make_file("\xC3\xA9t\xC3\xA9.txt", "summer");  // été.txt
    }
    pc::Dos& dos() { return pc::machine().dos(); }

    std::string read_all(std::uint16_t handle) {
        std::string out;
        std::array<std::uint8_t, 7> chunk{};
        for (;;) {
            const pc::DosResult got = dos().read(handle, chunk);
            EXPECT_TRUE(got.ok());
            if (got.value == 0) return out;
            out.append(reinterpret_cast<const char*>(chunk.data()), got.value);
        }
    }
};

TEST_F(DosTest, NamesResolveAsDosWould) {
    const struct {
        const char* name;
        int error;
        const char* host;  // relative to the start folder, when found
    } cases[]{
        {"nightowl.app", 0, "NightOwl.APP"},
        {"NIGHTOWL.APP", 0, "NightOwl.APP"},
        {"C:\\NightOwl.APP", 0, "NightOwl.APP"},
        {"c:nightowl.app", 0, "NightOwl.APP"},
        {"\\nightowl.app", 0, "NightOwl.APP"},
        {"/NightOwl.app", 0, "NightOwl.APP"},
        {"nightowl.app.", 0, "NightOwl.APP"},
        {".\\nightowl.app", 0, "NightOwl.APP"},
        {"sub\\inner.TXT", 0, "Sub/Inner.txt"},
        {"SUB/INNER.TXT", 0, "Sub/Inner.txt"},
        {"sub\\..\\nightowl.app", 0, "NightOwl.APP"},
        {"\x82t\x82.txt", 0, "\xC3\xA9t\xC3\xA9.txt"},  // été in code page 437
        {"\x90T\x90.TXT", 0, "\xC3\xA9t\xC3\xA9.txt"},  // ÉTÉ: DOS's capitals of the code page
        {"missing.txt", 2, nullptr},
        {"", 2, nullptr},
        {"D:nightowl.app", 15, nullptr},
        {"a:\\x", 15, nullptr},
        {"..\\nightowl.app", 3, nullptr},
        {"sub\\..\\..\\x", 3, nullptr},
        {"C:\\..\\x", 3, nullptr},
        {"nosub\\x", 3, nullptr},
        {"nightowl.app\\x", 3, nullptr},
        {"sub\\", 3, nullptr},
        {"a*b.txt", 3, nullptr},
        {"a?b", 3, nullptr},
        {"a|b", 3, nullptr},
        {"a<b>", 3, nullptr},
        {"a\"b", 3, nullptr},
        {"a\x01z", 3, nullptr},
        {"1:x", 3, nullptr},
    };
    for (const auto& c : cases) {
        fs::path host;
        const pc::DosResult result = dos().resolve(c.name, host, true);
        EXPECT_EQ(result.error, c.error) << c.name;
        if (c.host != nullptr && result.ok()) {
            EXPECT_EQ(host, path(c.host)) << c.name;
        }
        // Open agrees with the lookup.
        const pc::DosResult opened = dos().open(c.name, OpenMode::read);
        EXPECT_EQ(opened.error, c.error) << c.name;
        if (opened.ok()) dos().close(static_cast<std::uint16_t>(opened.value));
    }
}

// An installed pack's data: read from its folder when the start folder has no such file, never
// written there, and only for plain names.
TEST_F(DosTest, TheReadFolderLendsWhatTheStartFolderLacksForReadingOnly) {
    const fs::path data = folder.parent_path() / (folder.filename().string() + ".data");
    fs::create_directories(data / "Sub");
    std::ofstream(data / "KIV-APP.MOD") << "module";
    std::ofstream(data / "NightOwl.APP") << "theirs";
    std::ofstream(data / "Sub" / "Deep.txt") << "deep";
    dos().set_read_folder(data);
    const auto read_text = [&](const char* name) -> std::string {
        const pc::DosResult opened = dos().open(name, OpenMode::read);
        if (!opened.ok()) return "error " + std::to_string(opened.error);
        std::array<std::uint8_t, 64> buffer{};
        const pc::DosResult got = dos().read(static_cast<std::uint16_t>(opened.value), buffer);
        dos().close(static_cast<std::uint16_t>(opened.value));
        return std::string(buffer.begin(), buffer.begin() + got.value);
    };
    EXPECT_EQ(read_text("kiv-app.mod"), "module");
    EXPECT_EQ(read_text("NIGHTOWL.APP"), "owl");       // the start folder's own comes first
    EXPECT_EQ(read_text("SUB\\DEEP.TXT"), "error 2");  // a path is the start folder's alone
    for (const OpenMode mode : {OpenMode::write, OpenMode::read_write})
        EXPECT_EQ(dos().open("KIV-APP.MOD", mode).error, pc::dos_error::file_not_found);
    const pc::DosResult made = dos().create("KIV-APP.MOD");
    ASSERT_TRUE(made.ok());
    dos().close(static_cast<std::uint16_t>(made.value));
    EXPECT_TRUE(fs::exists(path("KIV-APP.MOD")));
    std::ifstream kept(data / "KIV-APP.MOD");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "module");
    fs::remove_all(data);
}

TEST_F(DosTest, CreateReplacesACaseVariantAndKeepsItsHostName) {
    const pc::DosResult made = dos().create("NIGHTOWL.app");
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(dos().write(static_cast<std::uint16_t>(made.value), bytes("new")).value, 3u);
    dos().close(static_cast<std::uint16_t>(made.value));
    EXPECT_EQ(file("NightOwl.APP"), "new");
    EXPECT_EQ(listing(), (std::vector<std::string>{"NightOwl.APP", "Sub", "\xC3\xA9t\xC3\xA9.txt"}));
}

TEST_F(DosTest, CreateNamesNewFilesInTheirUtf8Spelling) {
    const struct {
        const char* name;
        int error;
        const char* host;
    } cases[]{
        {"New.Txt", 0, "New.Txt"},
        {"\x82l\x8Ave.app", 0, "\xC3\xA9l\xC3\xA8ve.app"},  // élève
        {"sub\\Made.txt", 0, "Sub/Made.txt"},
        {"C:/SUB/deep.txt", 0, "Sub/deep.txt"},
        {"nosub\\x.txt", 3, nullptr},
        {"sub", 5, nullptr},
        {"E:x.txt", 15, nullptr},
        {"x+y.txt", 3, nullptr},
    };
    for (const auto& c : cases) {
        const pc::DosResult made = dos().create(c.name);
        EXPECT_EQ(made.error, c.error) << c.name;
        if (!made.ok()) continue;
        dos().close(static_cast<std::uint16_t>(made.value));
        EXPECT_TRUE(fs::exists(path(c.host))) << c.name;
    }
}

TEST_F(DosTest, ReadOnlyFilesAndFoldersAreAccessDenied) {
    fs::permissions(path("NightOwl.APP"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_TRUE(dos().open("nightowl.app", OpenMode::read).ok());
    EXPECT_EQ(dos().open("nightowl.app", OpenMode::write).error, 5);
    EXPECT_EQ(dos().open("nightowl.app", OpenMode::read_write).error, 5);
    EXPECT_EQ(dos().create("NIGHTOWL.APP").error, 5);
    EXPECT_EQ(dos().remove("nightowl.app").error, 5);
    EXPECT_EQ(dos().open("sub", OpenMode::read).error, 5);
    EXPECT_EQ(dos().remove("sub").error, 5);
    EXPECT_EQ(file("NightOwl.APP"), "owl");
}

TEST_F(DosTest, HandlesReadWriteSeekAndTruncate) {
    const auto handle = static_cast<std::uint16_t>(dos().create("data.bin").value);
    EXPECT_EQ(handle, 5);  // the first after the five standard devices
    EXPECT_EQ(dos().write(handle, bytes("0123456789")).value, 10u);
    EXPECT_EQ(dos().seek(handle, 0, SeekFrom::current).value, 10u);
    EXPECT_EQ(dos().seek(handle, -4, SeekFrom::end).value, 6u);
    EXPECT_EQ(read_all(handle), "6789");
    EXPECT_EQ(dos().seek(handle, 3, SeekFrom::start).value, 3u);
    EXPECT_TRUE(dos().write(handle, {}).ok());  // nothing written: cut here
    EXPECT_EQ(dos().seek(handle, 0, SeekFrom::start).value, 0u);
    EXPECT_EQ(read_all(handle), "012");
    EXPECT_TRUE(dos().commit(handle).ok());
    EXPECT_TRUE(dos().close(handle).ok());
    EXPECT_EQ(file("data.bin"), "012");
}

TEST_F(DosTest, ErrorNumbersOfHandles) {
    std::array<std::uint8_t, 4> buffer{};
    EXPECT_EQ(dos().read(99, buffer).error, 6);
    EXPECT_EQ(dos().write(19, bytes("x")).error, 6);
    EXPECT_EQ(dos().seek(7, 0, SeekFrom::start).error, 6);

    const auto reading = static_cast<std::uint16_t>(dos().open("nightowl.app", OpenMode::read).value);
    EXPECT_EQ(dos().write(reading, bytes("x")).error, 5);
    const auto writing = static_cast<std::uint16_t>(dos().open("nightowl.app", OpenMode::write).value);
    EXPECT_EQ(dos().read(writing, buffer).error, 5);
    EXPECT_TRUE(dos().close(writing).ok());
    EXPECT_EQ(dos().close(writing).error, 6);
    EXPECT_EQ(dos().read(reading, buffer).value, 3u);
    EXPECT_EQ(dos().read(reading, buffer).value, 0u);  // end of file: no error, nothing read

    // Twenty handles in all, five of them the standard devices.
    std::vector<std::uint16_t> opened{reading};
    for (;;) {
        const pc::DosResult next = dos().open("nightowl.app", OpenMode::read);
        if (!next.ok()) {
            EXPECT_EQ(next.error, 4);
            break;
        }
        opened.push_back(static_cast<std::uint16_t>(next.value));
    }
    EXPECT_EQ(opened.size(), 15u);
    dos().close(opened[3]);
    EXPECT_EQ(dos().create("again.txt").value, opened[3]);  // the lowest free handle
}

TEST_F(DosTest, RemoveDeletesOnlyWhatExists) {
    EXPECT_EQ(dos().remove("missing.txt").error, 2);
    EXPECT_EQ(dos().remove("nosub\\x").error, 3);
    EXPECT_TRUE(dos().remove("SUB\\INNER.TXT").ok());
    EXPECT_FALSE(fs::exists(path("Sub/Inner.txt")));
}

TEST_F(DosTest, AFullDiskGivesAShortCountNotAnError) {
    const kiv_test::DiskRoom full(0);
    const pc::DosResult made = dos().create("FULL.TXT");
    ASSERT_TRUE(made.ok());
    const pc::DosResult written = dos().write(static_cast<std::uint16_t>(made.value), bytes("lost"));
    EXPECT_TRUE(written.ok());
    EXPECT_EQ(written.value, 0u);
}

// What a folder unpacked from an archive may bring: links out of it, and links that stay in.
class DosLinkTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        outside = folder.parent_path() / (folder.filename().string() + "-outside");
        fs::create_directories(outside);
        std::ofstream(outside / "victim.txt", std::ios::binary) << "victim";
    }
    void TearDown() override {
        fs::remove_all(outside);
        DosTest::TearDown();
    }
    std::string outside_file(const std::string& name) const {
        std::ifstream in(outside / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Writes `text` through a handle DOS gave, and closes it.
    void put(const pc::DosResult& opened, std::string_view text) {
        ASSERT_TRUE(opened.ok()) << opened.error;
        const auto handle = static_cast<std::uint16_t>(opened.value);
        EXPECT_EQ(dos().write(handle, bytes(text)).value, text.size());
        EXPECT_TRUE(dos().close(handle).ok());
    }
    fs::path outside;
};

TEST_F(DosLinkTest, LinksOutOfTheFolderAreNotFollowedForWriting) {
    const fs::path rel = fs::path("..") / outside.filename();
    fs::create_symlink(rel / "victim.txt", path("Owl.APP"));
    fs::create_symlink(rel / "new.txt", path("Dangling.APP"));
    fs::create_symlink(outside / "victim.txt", path("Absolute.APP"));
    fs::create_directory_symlink(rel, path("lnk"));
    const struct {
        const char* name;
        bool create;
    } cases[]{
        {"OWL.APP", true},         {"owl.app", false},      {"dangling.app", true},
        {"absolute.app", true},    {"lnk\\evil.txt", true}, {"lnk\\victim.txt", false},
        {"LNK\\VICTIM.TXT", true},
    };
    for (const auto& c : cases) {
        const pc::DosResult opened =
            c.create ? dos().create(c.name) : dos().open(c.name, OpenMode::read_write);
        EXPECT_EQ(opened.error, 5) << c.name;
        if (opened.ok()) dos().close(static_cast<std::uint16_t>(opened.value));
    }
    EXPECT_EQ(dos().open("lnk\\victim.txt", OpenMode::write).error, 5);
    EXPECT_EQ(dos().remove("lnk\\victim.txt").error, 5);
    EXPECT_EQ(outside_file("victim.txt"), "victim");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "evil.txt"));
    // Reading through them does no harm.
    const pc::DosResult read = dos().open("owl.app", OpenMode::read);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read_all(static_cast<std::uint16_t>(read.value)), "victim");
    // Removing the link takes the link away, not what it points at.
    EXPECT_TRUE(dos().remove("owl.app").ok());
    EXPECT_FALSE(fs::is_symlink(path("Owl.APP")));
    EXPECT_EQ(outside_file("victim.txt"), "victim");
}

TEST_F(DosLinkTest, LinksThatStayInsideAreFollowed) {
    fs::create_symlink("Sub/Inner.txt", path("Inner.lnk"));
    fs::create_directory_symlink("Sub", path("SubLink"));
    put(dos().open("inner.lnk", OpenMode::read_write), "INNER");
    put(dos().create("sublink\\made.txt"), "made");
    EXPECT_EQ(file("Sub/Inner.txt"), "INNER");
    EXPECT_EQ(file("Sub/made.txt"), "made");
    EXPECT_TRUE(fs::is_symlink(path("Inner.lnk")));
}

TEST_F(DosLinkTest, AHardLinkedNameGetsAFileOfItsOwn) {
    fs::create_hard_link(outside / "victim.txt", path("Created.APP"));
    fs::create_hard_link(outside / "victim.txt", path("Opened.APP"));
    // Created anew: empty, and written as the program goes.
    const pc::DosResult made = dos().create("created.app");
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(fs::hard_link_count(path("Created.APP")), 1u);
    EXPECT_EQ(file("Created.APP"), "");
    EXPECT_EQ(dos().write(static_cast<std::uint16_t>(made.value), bytes("first answer")).value, 12u);
    EXPECT_EQ(file("Created.APP"), "first answer");
    dos().close(static_cast<std::uint16_t>(made.value));
    // Opened to be written on: the bytes it had, its own.
    const pc::DosResult opened = dos().open("opened.app", OpenMode::read_write);
    ASSERT_TRUE(opened.ok());
    const auto handle = static_cast<std::uint16_t>(opened.value);
    dos().seek(handle, 0, SeekFrom::end);
    dos().write(handle, bytes(" appended"));
    dos().close(handle);
    EXPECT_EQ(file("Opened.APP"), "victim appended");
    EXPECT_EQ(outside_file("victim.txt"), "victim");
    EXPECT_EQ(fs::hard_link_count(outside / "victim.txt"), 1u);
    EXPECT_EQ(listing(), (std::vector<std::string>{"Created.APP", "NightOwl.APP", "Opened.APP", "Sub",
                                                   "\xC3\xA9t\xC3\xA9.txt"}))
        << "nothing left aside";
}

TEST_F(DosTest, ThePacksProgramsAreReadOnly) {
    const std::string program = std::string(
                                    "\x7F"
                                    "ELF code ") +
                                std::string(pc::program_mark_prefix) + "JOINAPP" + pc::program_mark_end +
                                " more code";
    make_file("joinapp", program);
    make_file("plain", std::string(pc::program_mark_prefix) + "lower\x1A");  // no well-formed mark
    EXPECT_EQ(dos().create("JOINAPP").error, 5);
    EXPECT_EQ(dos().open("joinapp", OpenMode::write).error, 5);
    EXPECT_EQ(dos().open("joinapp", OpenMode::read_write).error, 5);
    EXPECT_EQ(dos().remove("JoinApp").error, 5);
    EXPECT_EQ(file("joinapp"), program);
    const pc::DosResult read = dos().open("joinapp", OpenMode::read);
    EXPECT_TRUE(read.ok());
    const pc::DosResult plain = dos().create("PLAIN");
    EXPECT_TRUE(plain.ok());
}

TEST_F(DosTest, OnlyPlainFilesAreFiles) {
    ASSERT_EQ(::mkfifo(path("pipe.app").c_str(), 0644), 0);
    // Neither waits for the other end: refused at once.
    EXPECT_EQ(dos().open("pipe.app", OpenMode::read).error, 5);
    EXPECT_EQ(dos().open("pipe.app", OpenMode::write).error, 5);
    EXPECT_EQ(dos().create("PIPE.APP").error, 5);
}

TEST_F(DosTest, AFileAnotherRunWritesIsASharingViolation) {
    // Another run holds the file open for writing, as DOS in that run would.
    const int other = ::open(path("NightOwl.APP").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
    EXPECT_EQ(dos().create("nightowl.app").error, 32);
    EXPECT_EQ(dos().open("nightowl.app", OpenMode::write).error, 32);
    EXPECT_EQ(pc::error_text(32), "file in use by another program");
    EXPECT_EQ(file("NightOwl.APP"), "owl") << "not cut to nothing by the refused create";
    const pc::DosResult read = dos().open("nightowl.app", OpenMode::read);
    EXPECT_TRUE(read.ok()) << "reading is no writer";
    ::close(other);

    // This run's own handles are its own business.
    const pc::DosResult first = dos().create("nightowl.app");
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(dos().open("nightowl.app", OpenMode::write).ok());
    const int later = ::open(path("NightOwl.APP").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(::fcntl(later, F_OFD_SETLK, &lock), 0) << "held while this run writes";
    dos().close_all();
    EXPECT_EQ(::fcntl(later, F_OFD_SETLK, &lock), 0) << "let go of at the end";
    ::close(later);
}

TEST_F(DosTest, PrintersAndSerialLinesWithNothingAttachedFail) {
    for (const char* name : {"LPT1", "prn.txt", "sub\\COM1", "AUX", "lpt3.app", "com4"}) {
        const pc::DosResult opened = dos().create(name);
        ASSERT_TRUE(opened.ok()) << name;
        const auto handle = static_cast<std::uint16_t>(opened.value);
        EXPECT_TRUE(dos().is_device(handle)) << name;
        EXPECT_EQ(dos().write(handle, bytes("lost")).error, 29) << name;
        std::array<std::uint8_t, 4> buffer{};
        EXPECT_EQ(dos().read(handle, buffer).error, 30) << name;
        dos().close(handle);
    }
    EXPECT_EQ(dos().write(3, bytes("aux")).error, 29);
    EXPECT_EQ(dos().write(4, bytes("printer")).error, 29);
    EXPECT_EQ(listing(), (std::vector<std::string>{"NightOwl.APP", "Sub", "\xC3\xA9t\xC3\xA9.txt"}));
}

TEST_F(DosTest, WhatIsHandedToDosBeforeAStopIsInTheFile) {
    const auto handle = static_cast<std::uint16_t>(dos().create("stop.app").value);
    monitor.on_frame = [](std::uint64_t) { throw pc::RunStopped{130, "interrupted"}; };
    // The write's service time crosses the next frame, where the stop comes.
    pc::Clock& clock = pc::machine().clock;
    clock.advance(clock.next_frame_at() - clock.now() - pc::service_cost_ns / 2);
    EXPECT_THROW(dos().write(handle, bytes("every byte")), pc::RunStopped);
    monitor.on_frame = nullptr;
    dos().close_all();
    EXPECT_EQ(file("stop.app"), "every byte");
}

TEST_F(DosTest, OpenAndCloseAreTraced) {
    const auto a = static_cast<std::uint16_t>(dos().create("NightOwl.APP").value);
    const auto b = static_cast<std::uint16_t>(dos().open("\x82t\x82.txt", OpenMode::read).value);
    const auto c = static_cast<std::uint16_t>(dos().open("sub\\inner.txt", OpenMode::read_write).value);
    dos().close(a);
    EXPECT_FALSE(dos().open("missing", OpenMode::read).ok());
    dos().close_all();  // the host's way out closes what was left open
    EXPECT_EQ(dos().close(b).error, 6);
    EXPECT_EQ(dos().close(c).error, 6);
    EXPECT_EQ(monitor.lines(), (std::vector<std::string>{
                                   R"({"ev":"open","path":"NightOwl.APP","how":"write"})",
                                   "{\"ev\":\"open\",\"path\":\"\xC3\xA9t\xC3\xA9.txt\",\"how\":\"read\"}",
                                   R"({"ev":"open","path":"sub\\inner.txt","how":"readwrite"})",
                                   R"({"ev":"close","path":"NightOwl.APP"})",
                                   "{\"ev\":\"close\",\"path\":\"\xC3\xA9t\xC3\xA9.txt\"}",
                                   R"({"ev":"close","path":"sub\\inner.txt"})",
                               }));
}

TEST_F(DosTest, DeviceNamesAreDevicesInAnyFolder) {
    const auto con = static_cast<std::uint16_t>(dos().create("con.txt").value);
    EXPECT_TRUE(dos().is_device(con));
    dos().write(con, bytes("on screen"));
    EXPECT_EQ(row_text(1, 0, 9), "on screen");
    const auto nul = static_cast<std::uint16_t>(dos().open("SUB\\NUL", OpenMode::write).value);
    EXPECT_EQ(dos().write(nul, bytes("gone")).value, 4u);
    EXPECT_EQ(dos().create("nosub\\nul").error, 3);
    EXPECT_EQ(listing(), (std::vector<std::string>{"NightOwl.APP", "Sub", "\xC3\xA9t\xC3\xA9.txt"}));
}

TEST_F(DosTest, StandardOutputIsTheTeletypeAtTheDosCursor) {
    // Boot left the prompt on row 0 and the cursor at the start of row 1.
    dos().write(pc::stdout_handle, bytes("ab\tc\r\nXY\bZ"));
    EXPECT_EQ(row_text(1, 0, 12), "ab      c   ");
    EXPECT_EQ(row_text(2, 0, 3), "XZ ");
    EXPECT_EQ(cursor(), kiv_test::cursor_at(2, 2));
    dos().write(pc::stderr_handle, bytes("\a"));
    EXPECT_EQ(monitor.beeps, 1);
}

TEST_F(DosTest, StandardInputReadsAnEditedLine) {
    type("hoi");
    press(8, 0x0E);
    type("!\r");
    std::array<std::uint8_t, 3> part{};
    pc::DosResult got = dos().read(pc::stdin_handle, part);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.data()), got.value), "ho!");
    got = dos().read(pc::stdin_handle, part);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.data()), got.value), "\r\n");
    EXPECT_EQ(row_text(1, 0, 4), "ho! ");
    EXPECT_EQ(cursor(), kiv_test::cursor_at(0, 2));
}

TEST_F(DosTest, RuntimeErrorReportsOnAFreshLineAndExits) {
    dos().write(pc::stdout_handle, bytes("half a line"));
    testing::internal::CaptureStderr();
    try {
        pc::runtime_error(2, "file not found (SBLASTER.000)");
        FAIL() << "runtime_error returned";
    } catch (const pc::ProgramExit& exit) {
        EXPECT_EQ(exit.code, 2);
    }
    // The report goes to the monitor, which prints it; the machine writes nothing of its own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(monitor.reports, std::vector<std::string>{"Runtime error 2: file not found (SBLASTER.000)"});
    EXPECT_EQ(row_text(1, 0, 11), "half a line");
    EXPECT_EQ(row_text(2, 0, 47), "Runtime error 2: file not found (SBLASTER.000) ");
    EXPECT_EQ(cursor(), kiv_test::cursor_at(0, 3));
}

TEST_F(DosTest, TerminateEndsWithTheCode) {
    try {
        pc::terminate(3);
        FAIL() << "terminate returned";
    } catch (const pc::ProgramExit& exit) {
        EXPECT_EQ(exit.code, 3);
    }
    EXPECT_TRUE(monitor.events.empty());
}

// After a program, the prompt on a line of its own, typing shown there, and the key read is one
// typed at it: what was typed while the program ended is dropped.
TEST_F(DosTest, ThePromptAfterAProgramWaitsForAKeyTypedAtIt) {
    const struct {
        const char* what;
        std::uint8_t start, end;   // the cursor the program left
        std::uint8_t shown_start;  // the cursor at the prompt, in the 16-line cell
    } cases[]{
        {"a hidden cursor is shown", 0x20, 0x00, 0x0D},
        {"a cursor shown stays as it was", 0x00, 0x07, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reboot({});
        dos().write(pc::stdout_handle, bytes("last words"));
        pc::bios::set_cursor_shape(c.start, c.end);
        pc::machine().keyboard().press({'x', 0x2D});
        pc::machine().keyboard().press({'\r', 0x1C});
        press('y', 0x15);
        bool waited_at_prompt = false;
        monitor.on_wait = [&] { waited_at_prompt = row_text(2, 0, 10) == "C:\\KIV16> "; };
        const pc::Keystroke key = dos().prompt();
        EXPECT_EQ(key.character, 'y');
        EXPECT_TRUE(waited_at_prompt);
        EXPECT_EQ(row_text(1, 0, 11), "last words ");
        EXPECT_EQ(row_text(2, 0, 10), "C:\\KIV16> ");
        EXPECT_EQ(cursor(), kiv_test::cursor_at(9, 2));
        EXPECT_EQ(pc::machine().vga.cursor_start(), c.shown_start);
        EXPECT_TRUE(pc::machine().keyboard().empty());
    }
}

TEST_F(DosTest, ThePromptWaitsAsLongAsTheMonitorHasIt) {
    try {
        dos().prompt();
        FAIL() << "the prompt returned without a key";
    } catch (const pc::RunStopped& stopped) {
        EXPECT_EQ(stopped.code, 80);
    }
}

TEST(ErrorText, NamesEveryErrorTheRunTimeReports) {
    for (const int code :
         {2,   3,   4,   5,   6,   8,   12,  15,  29,  30,  32,  39,  100, 101, 102, 103, 104, 105, 106,
          150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 200, 201, 202, 203, 204}) {
        EXPECT_NE(pc::error_text(code), "unknown error") << code;
    }
    EXPECT_EQ(pc::error_text(2), "file not found");
    EXPECT_EQ(pc::error_text(77), "unknown error");
}

}  // namespace
