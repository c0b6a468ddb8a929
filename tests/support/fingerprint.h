// The scenarios' fingerprints: what every headless run of a case wrote — its trace (the lines
// themselves while small), its screen dump, the files it wrote, what it printed, its exit code —
// held against the case's file in tests/scenarios/fingerprints, so that an output that changes
// fails the case until tools/refingerprint writes the file anew on purpose. PNG and WAV files
// are left out: their bytes follow the libraries' versions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "spawn.h"

namespace kiv_test {

// Where the cases' fingerprint files are: KIV_FINGERPRINT_DIR when set, else
// tests/scenarios/fingerprints. KIV_REFINGERPRINT=1 writes them instead of reading them.
std::filesystem::path fingerprint_dir();
// The file of a case, by its full name ("Suite.Name", a parameter's "Scripts/Suite.Name/ansi").
std::filesystem::path fingerprint_file(std::string_view case_name);

// One run of a program in `dir`, watched for the case's fingerprint. Made just before the run:
// where `args` ask for no trace or no screen dump it adds them beside the folder, so that the
// folder holds only what the case put there and what the program wrote (`add_outputs` false
// leaves the arguments alone, for a run whose files are limited in size). `done` after the run
// adds the run to the case's fingerprint, with how it ended ("exit 0", "killed by SIGINT").
class Watch {
public:
    Watch(std::vector<std::string>& args, const std::filesystem::path& dir, bool add_outputs = true);
    void done(const Ended& ended, std::string_view out, std::string_view err,
              const std::filesystem::path& program);
    void done(int exit_code, std::string_view out, std::string_view err,
              const std::filesystem::path& program);

private:
    void add_run(const std::string& how, std::string_view out, std::string_view err,
                 const std::filesystem::path& program);

    struct Seen {
        std::uintmax_t size = 0;
        std::string sha256;
    };
    using Files = std::map<std::string, Seen>;  // by path inside a scanned folder
    Files scan(const std::filesystem::path& root) const;

    bool active_ = false;
    std::filesystem::path dir_;
    std::filesystem::path beside_;  // where the added outputs go
    std::string trace_, dump_;      // as the arguments name them
    bool trace_added_ = false, dump_added_ = false;
    std::vector<std::filesystem::path> roots_;  // the run's folder and a snaps folder outside it
    std::vector<Files> before_;
};

// While one lives, runs stay out of the case's fingerprint: a run made once a process, whose
// result several cases share, belongs to whichever case asks first.
class Unfingerprinted {
public:
    Unfingerprinted();
    ~Unfingerprinted();
    Unfingerprinted(const Unfingerprinted&) = delete;
    Unfingerprinted& operator=(const Unfingerprinted&) = delete;
};

// The current case keeps no fingerprint in this build, for the reason given: its runs differ by
// build (the sanitizer build storms less). Its file is neither read nor written here.
void no_fingerprint_here(std::string_view why);

// A case's end: its runs against its file, or into it under KIV_REFINGERPRINT=1. Returns what
// is wrong, or nothing. A case that failed already is not held against its file, nor written.
// The runner calls it as each case ends.
std::string finish_fingerprint(std::string_view case_name, bool passed);

// The runs' fingerprint of the case so far.
const std::string& fingerprint_so_far();

// Where two fingerprints first part, as a reader sees it.
std::string first_difference(const std::string& expected, const std::string& got);

}  // namespace kiv_test
