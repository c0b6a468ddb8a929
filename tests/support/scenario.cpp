#include "scenario.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "fingerprint.h"

namespace kiv_test {

namespace fs = std::filesystem;

fs::path source_dir() { return KIV_SCENARIO_SOURCE; }
fs::path pack_dir() { return KIV_PACK; }

namespace {

fs::path process_folder() { return fs::temp_directory_path() / ("kiv-" + std::to_string(getpid())); }

// As each test ends, its runs are held against its fingerprint, and then the folders of its runs
// go if it passed; the process's own folder goes at the end when nothing is left in it. A test's
// end reaches the listeners last appended first, so this one's failure is the printer's too.
class CaseEnd final : public ::testing::EmptyTestEventListener {
public:
    void keep_until_passed(const fs::path& dir) {
        if (std::find(folders_.begin(), folders_.end(), dir) == folders_.end()) folders_.push_back(dir);
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        const ::testing::TestResult* result = info.result();
        const bool passed = result != nullptr && !result->Failed() && !result->Skipped();
        const std::string wrong =
            finish_fingerprint(std::string(info.test_suite_name()) + "." + info.name(), passed);
        if (!wrong.empty()) ADD_FAILURE() << wrong;
        const bool failed = result != nullptr && result->Failed();
        for (const fs::path& dir : folders_) {
            if (failed) continue;
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
        folders_.clear();
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        std::error_code ignored;
        fs::remove(process_folder(), ignored);  // only when empty
    }

private:
    std::vector<fs::path> folders_;
};

CaseEnd* case_end = nullptr;

// Put in place once the flags have chosen the printer, before the first test.
class Listening final : public ::testing::Environment {
public:
    void SetUp() override {
        if (case_end != nullptr) return;
        // Google Test owns the listeners appended to it and ends them with the program.
        case_end = new CaseEnd;
        ::testing::UnitTest::GetInstance()->listeners().Append(case_end);
    }
};

const ::testing::Environment* const listening = ::testing::AddGlobalTestEnvironment(new Listening);

}  // namespace

fs::path case_folder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test =
        info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "scenario";
    for (char& c : test) {
        if (c == '/') c = '_';
    }
    const fs::path dir = process_folder() / test;
    if (info != nullptr && case_end != nullptr) case_end->keep_until_passed(dir);
    return dir;
}

fs::path fresh_folder(std::string_view name) {
    const fs::path dir = case_folder() / std::string(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void copy_from_pack(const fs::path& dir, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        fs::copy_file(pack_dir() / file, dir / file, fs::copy_options::overwrite_existing);
    }
}

Run run(const fs::path& program, const std::vector<std::string>& args_given, const fs::path& dir) {
    std::vector<std::string> args = args_given;
    Watch watch(args, dir);
    const fs::path out = dir / ".stdout";
    const fs::path err = dir / ".stderr";
    std::vector<std::string> argv{program.string(), "--frontend=headless"};
    argv.insert(argv.end(), args.begin(), args.end());
    Run result;
    static_cast<Ended&>(result) = Spawn(std::move(argv)).in(dir).output(out).errors(err).run();
    if (!result.error.empty()) throw std::runtime_error(result.error);
    result.dir = dir;
    result.out = read_file(out);
    result.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    watch.done(result, result.out, result.err, program);
    return result;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    const std::string text = read_file(path);
    return {text.begin(), text.end()};
}

CommandRun run_command(const std::string& command_line) {
    CommandRun run;
    const std::string command = command_line + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    run.status = pclose(pipe);
    return run;
}

}  // namespace kiv_test
