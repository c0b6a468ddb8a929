#include "fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "scenario.h"
#include "sha256.h"

namespace kiv_test {

namespace fs = std::filesystem;

namespace {

// A trace up to this size is kept line by line, so that a change reads as a diff of events.
constexpr std::uintmax_t inline_trace_bytes = 4096;
constexpr std::size_t inline_text_bytes = 2048;

struct CaseRecord {
    std::string text;
    int runs = 0;
    int aside = 0;           // Unfingerprinted alive
    std::string not_here;    // why this build keeps no fingerprint of the case
    int beside_folders = 0;  // numbers the folders of added outputs
};

CaseRecord& record() {
    static CaseRecord current;
    return current;
}

bool refingerprinting() {
    const char* value = std::getenv("KIV_REFINGERPRINT");
    return value != nullptr && std::string_view(value) == "1";
}

std::string hash_file(const fs::path& path, std::uintmax_t& size) {
    std::ifstream in(path, std::ios::binary);
    Sha256 hash;
    char buffer[1 << 16];
    size = 0;
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        hash.add(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
        size += static_cast<std::uintmax_t>(in.gcount());
    }
    return hash.hex();
}

// Pictures and sound are written by libraries whose bytes change with their versions.
bool left_out(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".wav" || ext == ".mp4";
}

// Control bytes shown as \xNN, so that a fingerprint stays one text line an output line.
std::string shown(std::string_view line) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t') {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

void add_lines(std::string& to, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        to += "    | " + shown(text.substr(0, end)) + "\n";
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// The folders a run is made in differ from checkout to checkout and from process to process.
std::string without_places(std::string text, const std::vector<std::pair<std::string, std::string>>& places) {
    for (const auto& [place, name] : places) {
        if (place.empty()) continue;
        for (std::size_t at = text.find(place); at != std::string::npos;
             at = text.find(place, at + name.size()))
            text.replace(at, place.size(), name);
    }
    return text;
}

// What the last `--name=` of the arguments says, as the options take the last one.
bool option(const std::vector<std::string>& args, std::string_view name, std::string& value) {
    const std::string prefix = "--" + std::string(name) + "=";
    bool found = false;
    for (const std::string& arg : args) {
        if (arg.rfind(prefix, 0) == 0) {
            value = arg.substr(prefix.size());
            found = true;
        }
    }
    return found;
}

bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

fs::path fingerprint_dir() {
    const char* dir = std::getenv("KIV_FINGERPRINT_DIR");
    return (dir != nullptr && *dir != '\0' ? fs::path(dir) : source_dir() / "fingerprints")
        .lexically_normal();
}

fs::path fingerprint_file(std::string_view case_name) {
    std::string name(case_name);
    std::replace(name.begin(), name.end(), '/', '_');
    return fingerprint_dir() / (name + ".txt");
}

Watch::Watch(std::vector<std::string>& args, const fs::path& dir, bool add_outputs) : dir_(dir) {
    CaseRecord& now = record();
    if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr || now.aside > 0 ||
        !now.not_here.empty())
        return;
    active_ = true;
    const bool has_trace = option(args, "trace", trace_);
    const bool has_dump = option(args, "dump", dump_);
    if (add_outputs && (!has_trace || !has_dump)) {
        beside_ = case_folder() / ".fingerprint" / std::to_string(++now.beside_folders);
        fs::create_directories(beside_);
        if (!has_trace) {
            trace_ = (beside_ / "trace.jsonl").string();
            args.push_back("--trace=" + trace_);
            trace_added_ = true;
        }
        if (!has_dump) {
            dump_ = (beside_ / "dump.bin").string();
            args.push_back("--dump=" + dump_);
            dump_added_ = true;
        }
    }
    roots_.push_back(dir);
    if (std::string snaps; option(args, "snaps", snaps) && !snaps.empty()) {
        const fs::path folder = dir / snaps;
        if (!inside(folder, dir)) roots_.push_back(folder);
    }
    for (const fs::path& root : roots_) before_.push_back(scan(root));
}

// Regular files only: a link is not followed (a case may point one at a device), nor is a
// folder's link walked into.
Watch::Files Watch::scan(const fs::path& root) const {
    Files files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec || !fs::is_regular_file(status) || left_out(it->path())) continue;
        Seen seen;
        seen.sha256 = hash_file(it->path(), seen.size);
        files[it->path().lexically_relative(root).generic_string()] = seen;
    }
    return files;
}

void Watch::done(const Ended& ended, std::string_view out, std::string_view err, const fs::path& program) {
    add_run(ended.describe(), out, err, program);
}

void Watch::done(int exit_code, std::string_view out, std::string_view err, const fs::path& program) {
    add_run("exit " + std::to_string(exit_code), out, err, program);
}

void Watch::add_run(const std::string& how, std::string_view out, std::string_view err,
                    const fs::path& program) {
    if (!active_) return;
    CaseRecord& now = record();
    const fs::path folder = case_folder();
    std::string text = "run " + std::to_string(++now.runs);
    if (inside(dir_, folder))
        text += " in " + dir_.lexically_normal().lexically_relative(folder).generic_string();
    text += ": " + program.filename().string() + ", " + how + "\n";

    // The trace and the dump by the names the case gave them (or as added), whether or not the
    // run got as far as writing them.
    std::vector<fs::path> named;
    const auto output = [&](const char* what, const std::string& given, bool added, bool lines) {
        if (given.empty()) return;
        const fs::path path = dir_ / given;
        named.push_back(path.lexically_normal());
        text += std::string("  ") + what + " " + (added ? "(added)" : given);
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
            text += " absent\n";
            return;
        }
        std::uintmax_t size = 0;
        const std::string sha = hash_file(path, size);
        if (lines && size <= inline_trace_bytes) {
            text += " " + std::to_string(size) + "\n";
            add_lines(text, read_file(path));
        } else {
            text += " " + std::to_string(size) + " " + sha + "\n";
        }
    };
    output("trace", trace_, trace_added_, true);
    output("dump", dump_, dump_added_, false);

    for (std::size_t k = 0; k < roots_.size(); ++k) {
        const Files after = scan(roots_[k]);
        const std::string prefix = k == 0 ? "" : roots_[k].lexically_relative(dir_).generic_string() + "/";
        for (const auto& [name, seen] : after) {
            if (std::find(named.begin(), named.end(), (roots_[k] / name).lexically_normal()) != named.end())
                continue;
            const auto was = before_[k].find(name);
            if (was != before_[k].end() && was->second.sha256 == seen.sha256) continue;
            text += "  file " + prefix + name + " " + std::to_string(seen.size) + " " + seen.sha256 + "\n";
        }
        for (const auto& [name, seen] : before_[k]) {
            if (after.count(name) == 0) text += "  gone " + prefix + name + "\n";
        }
    }

    const std::vector<std::pair<std::string, std::string>> places = {
        {program.string(), program.filename().string()},
        {beside_.string(), "<beside>"},
        {dir_.string(), "<run>"},
        {folder.string(), "<case>"},
        {source_dir().string(), "<scenarios>"},
        {pack_dir().string(), "<pack>"},
        {folder.parent_path().string(), "<tmp>"},
    };
    for (const auto& [what, stream] : {std::pair{"out", out}, std::pair{"err", err}}) {
        const std::string said = without_places(std::string(stream), places);
        text += std::string("  ") + what + " " + std::to_string(said.size());
        if (said.size() <= inline_text_bytes) {
            text += "\n";
            add_lines(text, said);
        } else {
            text += " " + sha256_hex(said) + "\n";
        }
    }
    now.text += text;
}

Unfingerprinted::Unfingerprinted() { ++record().aside; }
Unfingerprinted::~Unfingerprinted() { --record().aside; }

void no_fingerprint_here(std::string_view why) { record().not_here = why; }

const std::string& fingerprint_so_far() { return record().text; }

std::string first_difference(const std::string& expected, const std::string& got) {
    std::istringstream a(expected), b(got);
    std::string left, right;
    for (int line = 1;; ++line) {
        const bool has_left = static_cast<bool>(std::getline(a, left));
        const bool has_right = static_cast<bool>(std::getline(b, right));
        if (!has_left && !has_right) return "";
        if (has_left && has_right && left == right) continue;
        std::string say = "line " + std::to_string(line) + ":\n";
        say += "  was: " + (has_left ? left : std::string("(the end)")) + "\n";
        say += "  now: " + (has_right ? right : std::string("(the end)")) + "\n";
        return say;
    }
}

std::string finish_fingerprint(std::string_view case_name, bool passed) {
    CaseRecord done = record();
    record() = CaseRecord{};
    if (!done.not_here.empty() || !passed) return "";
    const fs::path file = fingerprint_file(case_name);
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    if (done.runs == 0) {
        if (!exists) return "";
        if (refingerprinting()) {
            fs::remove(file, ec);
            return "";
        }
        return "the case has a fingerprint, " + file.string() +
               ", but runs no program now: run tools/refingerprint to remove it";
    }
    const std::string text = "# " + std::string(case_name) +
                             ": what each run wrote. tools/refingerprint writes this file.\n" + done.text;
    if (refingerprinting()) {
        fs::create_directories(file.parent_path(), ec);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return "cannot write the fingerprint " + file.string();
        return "";
    }
    if (!exists) {
        return "no fingerprint for this case: run tools/refingerprint to make " + file.string() +
               ", and commit it";
    }
    const std::string expected = read_file(file);
    if (expected == text) return "";
    const fs::path now = case_folder() / "fingerprint.txt";
    std::ofstream(now, std::ios::binary | std::ios::trunc) << text;
    return "an output differs from the fingerprint " + file.string() + ", at " +
           first_difference(expected, text) + "This run's fingerprint is " + now.string() +
           ". If the change is meant, run tools/refingerprint and commit the new fingerprint.";
}

}  // namespace kiv_test
