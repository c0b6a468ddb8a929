// ./run, as a person first meets it: names it does not know and a web port another program holds
// are told before anything is built.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/scenario.h"

namespace {

std::string run_script() { return (kiv_test::source_dir() / ".." / ".." / "run").string(); }

int exit_code(const kiv_test::CommandRun& run) {
    return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

TEST(RunScript, AnUnknownNameListsTheProgramsItCanStart) {
    for (const char* name : {"nosuch", "torkiv.exe", "intro2"}) {
        const auto run = kiv_test::run_command(run_script() + " " + name);
        EXPECT_EQ(exit_code(run), 64) << name;
        EXPECT_NE(run.output.find(std::string("no program called ") + name), std::string::npos) << run.output;
        for (const char* known : {"joinapp", "netapp", "packintro", "intro", "torkiv", "flames", "web"})
            EXPECT_NE(run.output.find(known), std::string::npos) << known << " in " << run.output;
        EXPECT_EQ(run.output.find("usage: joinapp"), std::string::npos) << run.output;
    }
}

TEST(RunScript, WebOnATakenPortSaysSoWithoutBuildingOrATraceback) {
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    // A build folder that does not exist: reaching the build would make it.
    const auto folder = kiv_test::fresh_folder("build");
    const auto build = folder / "never";
    const auto run =
        kiv_test::run_command("KIV_BUILD_DIR=" + build.string() + " " + run_script() + " web " + port);
    close(holder);
    EXPECT_EQ(exit_code(run), 69) << run.output;
    EXPECT_NE(run.output.find("cannot serve on 127.0.0.1:" + port), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Traceback"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(build));

    for (const char* bad : {"http", "0", "70000"}) {
        const auto refused = kiv_test::run_command(run_script() + " web " + bad);
        EXPECT_EQ(exit_code(refused), 64) << bad << ": " << refused.output;
    }
}

}  // namespace
