// The test library's own promises that other tests lean on: a started program's streams, folder,
// environment, limits and end told one way, a private X server, a case whose output changes fails
// on its fingerprint, SHA-256 for that, the trace reader finds members by name and unescapes text, and the
// scripted monitor types no key before its frame, stops the run once its keys are used up, and keeps each
// event with the frame it came on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pc/crt.h"
#include "pc/machine.h"
#include "tests/support/fingerprint.h"
#include "tests/support/machine_test.h"
#include "tests/support/scenario.h"
#include "tests/support/sha256.h"
#include "tests/support/spawn.h"
#include "tests/support/trace.h"
#include "tests/support/xserver.h"

namespace {

TEST(Sha256, MatchesTheStandardsVectorsHoweverTheBytesArrive) {
    EXPECT_EQ(kiv_test::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(kiv_test::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the last block.
    EXPECT_EQ(kiv_test::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million a's, in pieces that straddle the blocks every way.
    const std::string a(1'000'000, 'a');
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, a.size()}) {
        kiv_test::Sha256 hash;
        for (std::size_t at = 0; at < a.size(); at += piece) hash.add(std::string_view(a).substr(at, piece));
        EXPECT_EQ(hash.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0") << piece;
    }
}

TEST(TraceReader, FindsMembersByNameAndTellsWhatIsAbsent) {
    const auto events = kiv_test::parse_trace(
        R"({"f":3,"t":42807,"ev":"music","call":"MODSETUP","args":["KiV-APP.MOD",4],"status":0})"
        "\n"
        R"({"f":9,"t":-1,"ev":"open","path":"say \"hi\"\\now","handle":5})"
        "\n"
        R"({"f":12,"t":171218,"ev":"music","call":"MODSTOP"})"
        "\n");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].ev, "music");
    EXPECT_EQ(events[0].frame, 3);
    EXPECT_EQ(events[0].us, 42807);
    EXPECT_EQ(events[0].text("call"), "MODSETUP");
    EXPECT_EQ(events[0].number("status"), 0);
    EXPECT_TRUE(events[0].has("args"));
    EXPECT_FALSE(events[0].has("path"));
    EXPECT_EQ(events[0].number("handle"), -1) << "absent";
    EXPECT_EQ(events[0].text("status"), "") << "a number is no text";
    EXPECT_EQ(events[1].us, -1);
    EXPECT_EQ(events[1].text("path"), "say \"hi\"\\now");
    EXPECT_EQ(events[1].number("handle"), 5);

    EXPECT_EQ(kiv_test::only(events, "music").size(), 2u);
    ASSERT_NE(kiv_test::first(events, "open"), nullptr);
    EXPECT_EQ(kiv_test::first(events, "open")->frame, 9);
    EXPECT_EQ(kiv_test::first(events, "exec"), nullptr);
    const auto stops = kiv_test::music_calls(events, "MODSTOP");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].frame, 12);
}

namespace fs = std::filesystem;

// The case the fingerprint test runs in a process of its own: a stand-in program, which writes
// what its folder (KIV_STAND_IN) holds as its trace, its dump and its one file, run once.
TEST(FingerprintCase, DISABLED_RunsTheStandIn) {
    const char* stand_in = std::getenv("KIV_STAND_IN");
    if (stand_in == nullptr) GTEST_SKIP() << "run by Fingerprints.AChangedOutputFailsTheCase";
    if (fs::exists(fs::path(stand_in) / "no-run")) return;
    const auto dir = kiv_test::fresh_folder("run");
    const auto run = kiv_test::run(fs::path(stand_in) / "program", {}, dir);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    // The trace and the dump went beside the folder, not into it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"OUT.APP"});
}

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(Fingerprints, AChangedOutputFailsTheCaseUntilItIsWrittenAnew) {
    const fs::path top = kiv_test::fresh_folder("fingerprints");
    const fs::path stand_in = top / "stand-in", prints = top / "prints";
    fs::create_directories(stand_in);
    put(stand_in / "program",
        "#!/bin/sh\n"
        "for a; do case $a in --trace=*) t=${a#--trace=};; --dump=*) d=${a#--dump=};; esac; done\n"
        "here=$(dirname \"$0\")\n"
        "cat \"$here/trace\" > \"$t\"; cat \"$here/dump\" > \"$d\"; cat \"$here/app\" > OUT.APP\n"
        "echo said; exit 3\n");
    fs::permissions(stand_in / "program", fs::perms::owner_all);
    put(stand_in / "trace",
        "{\"f\":0,\"t\":100,\"ev\":\"mode\",\"mode\":3}\n{\"f\":9,\"ev\":\"exit\",\"code\":3}\n");
    put(stand_in / "dump", std::string(4000, '\x07'));
    put(stand_in / "app", "Handle: Night.Owl\r\n");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto run_case = [&](const std::string& env) {
        return kiv_test::run_command(env + " KIV_STAND_IN=" + stand_in.string() +
                                     " KIV_FINGERPRINT_DIR=" + prints.string() + " " + self +
                                     " --gtest_also_run_disabled_tests --gtest_filter=FingerprintCase.*");
    };
    const fs::path file = prints / "FingerprintCase.DISABLED_RunsTheStandIn.txt";

    auto result = run_case("");
    EXPECT_NE(result.status, 0) << "a case without its fingerprint fails";
    EXPECT_NE(result.output.find("no fingerprint for this case: run tools/refingerprint"), std::string::npos)
        << result.output;

    result = run_case("KIV_REFINGERPRINT=1");
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string written = kiv_test::read_file(file);
    EXPECT_NE(written.find("run 1 in run: program, exit 3\n"
                           "  trace (added) 66\n"
                           "    | {\"f\":0,\"t\":100,\"ev\":\"mode\",\"mode\":3}\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("  dump (added) 4000 " + kiv_test::sha256_hex(std::string(4000, '\x07'))),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("  file OUT.APP 19 "), std::string::npos) << written;
    EXPECT_NE(written.find("  out 5\n    | said\n"), std::string::npos) << written;
    result = run_case("");
    EXPECT_EQ(result.status, 0) << "the same outputs match: " << result.output;

    // A changed trace line, a changed byte of the dump, a changed file: each fails the case.
    const struct {
        const char* name;
        std::string bytes;
        const char* shows;
    } changes[] = {
        {"trace", "{\"f\":0,\"t\":101,\"ev\":\"mode\",\"mode\":3}\n{\"f\":9,\"ev\":\"exit\",\"code\":3}\n",
         "now:     | {\"f\":0,\"t\":101,"},
        {"dump", std::string(3999, '\x07') + "\x08", "now:   dump (added) 4000 "},
        {"app", "Handle: Night.Owk\r\n", "now:   file OUT.APP 19 "},
    };
    for (const auto& c : changes) {
        const std::string was = kiv_test::read_file(stand_in / c.name);
        put(stand_in / c.name, c.bytes);
        result = run_case("");
        EXPECT_NE(result.status, 0) << c.name;
        EXPECT_NE(result.output.find(c.shows), std::string::npos) << c.name << ": " << result.output;
        EXPECT_NE(result.output.find("If the change is meant, run tools/refingerprint"), std::string::npos)
            << result.output;
        EXPECT_EQ(kiv_test::read_file(file), written) << "only tools/refingerprint writes the file";
        put(stand_in / c.name, was);
    }

    // A case that no longer runs anything keeps no fingerprint.
    put(stand_in / "no-run", "");
    result = run_case("");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("runs no program now: run tools/refingerprint to remove it"),
              std::string::npos)
        << result.output;
    result = run_case("KIV_REFINGERPRINT=1");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(fs::exists(file));
}

// How a run ended is told one way: an exit code, or the signal that killed it, never one as the
// other. The scenario runner's runs too: a program killed by SIGINT is not one that exited 130.
TEST(Spawn, TellsAnExitFromTheSignalThatEndedIt) {
    const struct {
        const char* script;
        int exit_code, signal;
        const char* described;
    } cases[] = {
        {"exit 130", 130, 0, "exit 130"},
        {"exit 0", 0, 0, "exit 0"},
        {"kill -INT $$", -1, SIGINT, "killed by SIGINT"},
        {"kill -KILL $$", -1, SIGKILL, "killed by SIGKILL"},
    };
    for (const auto& c : cases) {
        const kiv_test::Ended ended = kiv_test::Spawn({"/bin/sh", "-c", c.script}).run();
        EXPECT_EQ(ended.exit_code, c.exit_code) << c.script;
        EXPECT_EQ(ended.signal, c.signal) << c.script;
        EXPECT_FALSE(ended.hung) << c.script;
        EXPECT_EQ(ended.describe(), c.described) << c.script;
    }
    const kiv_test::Unfingerprinted aside;
    const fs::path dir = kiv_test::fresh_folder("interrupted");
    put(dir / "program", "#!/bin/sh\necho going\nkill -INT $$\n");
    fs::permissions(dir / "program", fs::perms::owner_all);
    const kiv_test::Run run = kiv_test::run(dir / "program", {}, dir);
    EXPECT_TRUE(run.killed_by(SIGINT)) << run;
    EXPECT_NE(run.exit_code, 130);
    EXPECT_EQ(run.out, "going\n");
}

std::string read_all(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

TEST(Spawn, GivesTheProgramItsFolderStreamsAndEnvironment) {
    const fs::path dir = kiv_test::fresh_folder("streams");
    put(dir / "in.txt", "typed\n");
    ::setenv("KIV_SPAWN_A", "the test's own", 1);
    const auto ended = kiv_test::Spawn({"/bin/sh", "-c",
                                        R"(cat; pwd; printf '%s|%s|%s' "$KIV_SPAWN_A" "$HOME" "$PATH" >&2)"})
                           .in(dir)
                           .input(dir / "in.txt")
                           .output(dir / "out.txt")
                           .errors(dir / "err.txt")
                           .env("KIV_SPAWN_A=one")
                           .env("KIV_SPAWN_A=two")
                           .env("HOME=")
                           .run();
    ::unsetenv("KIV_SPAWN_A");
    EXPECT_TRUE(ended.exited_with(0)) << ended;
    EXPECT_EQ(kiv_test::read_file(dir / "out.txt"), "typed\n" + dir.string() + "\n");
    EXPECT_EQ(kiv_test::read_file(dir / "err.txt"), std::string("two||") + std::getenv("PATH"));

    // Standard input is /dev/null unless told, or closed; output and errors in one file, in order.
    const auto null_input = kiv_test::Spawn({"/bin/sh", "-c", "cat; echo end; echo said >&2"})
                                .output_and_errors(dir / "both.txt")
                                .run();
    EXPECT_TRUE(null_input.exited_with(0)) << null_input;
    EXPECT_EQ(kiv_test::read_file(dir / "both.txt"), "end\nsaid\n");
    const auto closed = kiv_test::Spawn({"/bin/sh", "-c", "cat 2>/dev/null || echo refused"})
                            .no_input()
                            .output(dir / "closed.txt")
                            .run();
    EXPECT_TRUE(closed.exited_with(0)) << closed;
    EXPECT_EQ(kiv_test::read_file(dir / "closed.txt"), "refused\n");

    // Errors onto a pipe the test holds, and a descriptor of the test's kept open for the program.
    int errors[2], kept[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(kept, O_CLOEXEC), 0);
    const auto piped =
        kiv_test::Spawn({"/bin/sh", "-c", "echo oops >&2; echo kept >&" + std::to_string(kept[1])})
            .errors_to(errors[1])
            .keep_open(kept[1])
            .run();
    ::close(errors[1]);
    ::close(kept[1]);
    EXPECT_TRUE(piped.exited_with(0)) << piped;
    EXPECT_EQ(read_all(errors[0]), "oops\n");
    EXPECT_EQ(read_all(kept[0]), "kept\n");
    ::close(errors[0]);
    ::close(kept[0]);
}

// A write past the limit fails as on a full disk: the program goes on and says so.
TEST(Spawn, AFileSizeLimitFailsTheWriteInsteadOfKillingTheProgram) {
    const fs::path dir = kiv_test::fresh_folder("limited");
    const auto ended = kiv_test::Spawn({"/bin/sh", "-c", "head -c 5000 /dev/zero > big || echo refused"})
                           .in(dir)
                           .output(dir / "said.txt")
                           .file_size_limit(1000)
                           .run();
    EXPECT_TRUE(ended.exited_with(0)) << ended;
    EXPECT_EQ(fs::file_size(dir / "big"), 1000u);
    EXPECT_EQ(kiv_test::read_file(dir / "said.txt"), "refused\n");
}

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(Spawn, AProcessStillRunningAtTheLimitOrLeftBehindIsKilled) {
    const auto hung = kiv_test::Spawn({"sleep", "1000"}).wait_limit(std::chrono::milliseconds(100)).run();
    EXPECT_TRUE(hung.hung);
    EXPECT_EQ(hung.exit_code, -1);
    EXPECT_EQ(hung.describe(), "still running at the wait limit");

    pid_t pid = -1;
    {
        kiv_test::Process left = kiv_test::Spawn({"sleep", "1000"}).start();
        ASSERT_TRUE(left.running());
        pid = left.pid();
        kiv_test::Process moved = std::move(left);
        EXPECT_FALSE(left.running());
        EXPECT_TRUE(moved.running());
    }
    EXPECT_TRUE(gone(pid)) << "killed and reaped as its owner went";

    // A job of its own: its group is its number, and a signal to the group reaches all of it.
    kiv_test::Process job = kiv_test::Spawn({"/bin/sh", "-c", "sleep 1000 & wait"}).own_group().start();
    ASSERT_TRUE(job.running());
    EXPECT_EQ(::getpgid(job.pid()), job.pid());
    job.signal_group(SIGTERM);
    const auto ended = job.wait(std::chrono::seconds(90));
    EXPECT_TRUE(ended.killed_by(SIGTERM)) << ended;
    EXPECT_EQ(job.wait().describe(), ended.describe()) << "the same end again";
}

TEST(Spawn, TellsWhatItCouldNotStartAndRunsAFirstStep) {
    const fs::path dir = kiv_test::fresh_folder("unstarted");
    const struct {
        kiv_test::Spawn spawn;
        std::string says;
    } cases[] = {
        {kiv_test::Spawn({(dir / "no-such-program").string()}),
         "cannot start " + (dir / "no-such-program").string()},
        {kiv_test::Spawn({"kiv-no-such-tool"}), "cannot start kiv-no-such-tool: No such file"},
        {std::move(kiv_test::Spawn({"/bin/true"}).in(dir / "absent")),
         "cannot enter " + (dir / "absent").string()},
        {std::move(kiv_test::Spawn({"/bin/true"}).output(dir / "absent" / "out")),
         "cannot write " + (dir / "absent" / "out").string()},
    };
    for (const auto& c : cases) {
        const auto ended = c.spawn.run();
        EXPECT_NE(ended.error.find(c.says), std::string::npos) << ended;
        EXPECT_EQ(ended.exit_code, -1);
        EXPECT_TRUE(ended.describe().starts_with("not started: ")) << ended;
    }
    EXPECT_TRUE(kiv_test::installed("sh"));
    EXPECT_FALSE(kiv_test::installed("kiv-no-such-tool"));

    // A first step that fails ends the process with its number before the program.
    const auto stopped =
        kiv_test::Spawn({"/bin/sh", "-c", "touch ran"}).in(dir).first([] { return 7; }).run();
    EXPECT_TRUE(stopped.exited_with(7)) << stopped;
    EXPECT_FALSE(fs::exists(dir / "ran"));
    const auto went = kiv_test::Spawn({"/bin/sh", "-c", "touch ran"}).in(dir).first([] { return 0; }).run();
    EXPECT_TRUE(went.exited_with(0)) << went;
    EXPECT_TRUE(fs::exists(dir / "ran"));
}

// The peak memory is the program's, not the test's.
TEST(Spawn, MeasuresTheProgramsOwnResourceUse) {
    const auto small = kiv_test::Spawn({"/bin/sh", "-c", "exit 0"}).run();
    const auto large =
        kiv_test::Spawn({"/bin/sh", "-c", R"(x=$(head -c 50000000 /dev/zero | tr '\0' a))"}).run();
    ASSERT_TRUE(small.exited_with(0) && large.exited_with(0)) << small << ", " << large;
    EXPECT_GT(large.usage.ru_maxrss, 48'000);
    EXPECT_LT(small.usage.ru_maxrss, large.usage.ru_maxrss / 4);
}

std::string lock_of(const std::string& display) { return "/tmp/.X" + display.substr(1) + "-lock"; }

TEST(XServer, TakesADisplayOfItsOwnLetsClientsInAndTakesItsLockWithIt) {
    if (!kiv_test::XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    std::string first_display;
    {
        const kiv_test::XServer a, b;
        ASSERT_FALSE(a.display().empty());
        ASSERT_FALSE(b.display().empty());
        EXPECT_NE(a.display(), b.display());
        for (const kiv_test::XServer* x : {&a, &b}) {
            EXPECT_EQ(std::atol(kiv_test::read_file(lock_of(x->display())).c_str()), x->pid())
                << x->display();
        }
        first_display = a.display();
        if (kiv_test::installed("xdotool")) {
            const fs::path dir = kiv_test::fresh_folder("x-client");
            const auto asked = kiv_test::Spawn({"xdotool", "getdisplaygeometry"})
                                   .env("DISPLAY=" + a.display())
                                   .output(dir / "geometry.txt")
                                   .wait_limit(std::chrono::seconds(90))
                                   .run();
            EXPECT_TRUE(asked.exited_with(0)) << asked;
            EXPECT_EQ(kiv_test::read_file(dir / "geometry.txt"), "1280 1024\n");
        }
    }
    EXPECT_FALSE(fs::exists(lock_of(first_display))) << "ended cleanly";
}

using ScriptedMonitor = kiv_test::MachineTest;

TEST_F(ScriptedMonitor, TypesEachKeyNoEarlierThanItsFrameThenStopsTheRun) {
    monitor.add({'a', 0x1E});
    monitor.add({'b', 0x30}, 5);
    EXPECT_EQ(pc::crt::getch(), 'a');
    EXPECT_EQ(pc::machine().clock.frame(), 0u) << "a key due at once is typed at the first look";
    EXPECT_EQ(pc::crt::getch(), 'b');
    EXPECT_EQ(pc::machine().clock.frame(), 5u) << "the program waited for the key's frame";
    EXPECT_TRUE(monitor.keys.empty());
    try {
        pc::crt::getch();
        ADD_FAILURE() << "a read with no keys left went on";
    } catch (const pc::RunStopped& stop) {
        EXPECT_EQ(stop.code, 80);
    }
    EXPECT_GE(monitor.cursor_at_wait.size(), 2u) << "the cursor is kept at every wait";
}

TEST_F(ScriptedMonitor, KeepsEachEventWithItsFrameAsTheTraceReaderReadsIt) {
    pc::machine().event(pc::TraceEvent("lights").with("num", true));
    pc::machine().clock.advance(3 * pc::frame_ns);
    pc::machine().event(pc::TraceEvent("border").with("colour", 236));
    EXPECT_EQ(monitor.lines(),
              (std::vector<std::string>{R"({"ev":"lights","num":true})", R"({"ev":"border","colour":236})"}));
    EXPECT_EQ(monitor.members_of("border"), std::vector<std::string>{R"("colour":236)"});
    const auto trace = monitor.trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].ev, "border");
    EXPECT_EQ(trace[1].number("colour"), 236);
    EXPECT_EQ(trace[0].frame, 0);
    EXPECT_EQ(trace[1].frame, 3);
    EXPECT_EQ(trace[1].us, pc::machine().clock.now_us()) << "and with its virtual time";
    // The events stay values: a field is found by name, as it was told.
    const auto borders = monitor.of_kind("border");
    ASSERT_EQ(borders.size(), 1u);
    const pc::TraceValue* colour = borders[0].find("colour");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(*colour, pc::TraceValue{std::int64_t{236}});
}

}  // namespace
