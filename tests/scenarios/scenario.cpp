#include "scenario.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace scenario {

namespace fs = std::filesystem;

fs::path source_dir() { return KIV_SCENARIO_SOURCE; }
fs::path pack_dir() { return KIV_PACK; }

fs::path fresh_folder(std::string_view name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test =
        info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "scenario";
    for (char& c : test) {
        if (c == '/') c = '_';
    }
    const fs::path dir =
        fs::temp_directory_path() / ("kiv-" + std::to_string(getpid())) / test / std::string(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void copy_from_pack(const fs::path& dir, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        fs::copy_file(pack_dir() / file, dir / file, fs::copy_options::overwrite_existing);
    }
}

Run run(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir) {
    Run result;
    result.dir = dir;
    const fs::path out = dir / ".stdout";
    const fs::path err = dir / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> argv_text{program.string(), "--frontend=headless"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program.string());
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out);
    result.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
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

namespace {

std::size_t member_start(const std::string& line, std::string_view member) {
    std::string key(1, '"');
    key.append(member);
    key.append("\":");
    const std::size_t at = line.find(key);
    return at == std::string::npos ? at : at + key.size();
}

}  // namespace

std::int64_t Event::number(std::string_view member) const {
    const std::size_t at = member_start(line, member);
    if (at == std::string::npos) return -1;
    return std::stoll(line.substr(at));
}

std::string Event::text(std::string_view member) const {
    const std::size_t at = member_start(line, member);
    if (at == std::string::npos || line[at] != '"') return {};
    std::string out;
    for (std::size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        out += line[i];
    }
    return out;
}

bool Event::has(std::string_view member) const { return member_start(line, member) != std::string::npos; }

std::vector<Event> read_trace(const fs::path& path) {
    std::vector<Event> events;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        Event e;
        e.line = line;
        e.ev = e.text("ev");
        e.frame = e.number("f");
        e.us = e.number("t");
        events.push_back(std::move(e));
    }
    return events;
}

std::vector<Event> only(const std::vector<Event>& events, std::string_view ev) {
    std::vector<Event> out;
    for (const Event& e : events) {
        if (e.ev == ev) out.push_back(e);
    }
    return out;
}

std::string dump_row(const std::vector<std::uint8_t>& dump, int row, int column, int count) {
    std::string out;
    for (int c = column; c < column + count && c < 80; ++c) {
        const std::size_t at = static_cast<std::size_t>((row * 80 + c) * 2);
        if (at < dump.size()) out += static_cast<char>(dump[at]);
    }
    return out;
}

std::uint8_t dump_attribute(const std::vector<std::uint8_t>& dump, int column, int row) {
    const std::size_t at = static_cast<std::size_t>((row * 80 + column) * 2 + 1);
    return at < dump.size() ? dump[at] : 0;
}

}  // namespace scenario
