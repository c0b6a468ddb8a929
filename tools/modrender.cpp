// modrender <module> <folder> [--rate HZ] [--seconds S]: plays a module once through every sound
// output the kits offer and writes what a listener would hear from each as a WAV file
// (<folder>/<module>.<output>.wav, 16-bit stereo at 48 kHz), with a line of levels for each.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/wav.h"
#include "music/player.h"

namespace {

constexpr int host_rate = 48'000;
constexpr pc::nanoseconds ns_per_s = 1'000'000'000;
// After the song's last row, so the filters and the speaker's click are heard to the end.
constexpr pc::nanoseconds tail = ns_per_s / 2;

struct Device {
    const char* name;
    music::Output output;
};

constexpr Device devices[] = {
    {"speaker", music::Output::speaker},         {"dac", music::Output::dac_mono},
    {"dac-stereo", music::Output::dac_stereo},   {"blaster", music::Output::blaster},
    {"blaster-pro", music::Output::blaster_pro}, {"disney", music::Output::disney},
};

int usage() {
    std::cerr << "usage: modrender <module> <folder> [--rate HZ] [--seconds S]\n"
                 "  plays the module once through each output at the mixing rate HZ (10000, as\n"
                 "  joinapp and netapp play; the Sound Source always mixes at 7000) for at most\n"
                 "  S seconds (default: the whole song), and writes <folder>/<module>.<output>.wav\n";
    return 2;
}

bool number(const std::string& text, double low, double high, double& value) {
    try {
        std::size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size() && value >= low && value <= high;
    } catch (const std::exception&) {
        return false;
    }
}

double db(double v) { return v > 0 ? 20.0 * std::log10(v) : -999.0; }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> names;
    double rate = 10'000;
    double seconds = 0;  // the whole song
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--rate" || args[i] == "--seconds") {
            if (i + 1 == args.size()) return usage();
            const bool is_rate = args[i] == "--rate";
            if (!(is_rate ? number(args[i + 1], 4'000, 64'000, rate)
                          : number(args[i + 1], 0.1, 3'600, seconds))) {
                std::cerr << "modrender: " << args[i] << " " << args[i + 1] << " is out of range ("
                          << (is_rate ? "4000 to 64000 Hz" : "0.1 to 3600 s") << ")\n";
                return 2;
            }
            ++i;
        } else if (args[i].rfind("--", 0) == 0) {
            std::cerr << "modrender: unknown option " << args[i] << "\n";
            return usage();
        } else {
            names.push_back(args[i]);
        }
    }
    if (names.size() != 2) return usage();
    const std::filesystem::path module_path = names[0];
    const std::filesystem::path folder = names[1];

    std::ifstream in(module_path, std::ios::binary);
    if (!in) {
        std::cerr << module_path.string() << ": cannot read the module\n";
        return 1;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    {
        music::Player probe;
        std::string why;
        if (!probe.load(bytes, false, &why)) {
            std::cerr << module_path.string() << ": not a module the kits play: " << why << "\n";
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << folder.string() << ": cannot make the folder: " << error.message() << "\n";
        return 1;
    }

    std::printf("%-12s %6s %10s %10s\n", "output", "rate", "RMS dBFS", "peak dBFS");
    for (const Device& d : devices) {
        music::Player p;
        p.load(bytes, false);
        p.start(0, d.output, static_cast<int>(rate), false);
        const std::filesystem::path file = folder / (module_path.filename().string() + "." + d.name + ".wav");
        host::WavWriter wav;
        if (!wav.open(file.string(), host_rate)) {
            std::cerr << file.string() << ": cannot write the WAV file\n";
            return 1;
        }
        const auto limit = static_cast<pc::nanoseconds>(seconds * static_cast<double>(ns_per_s));
        std::vector<float> block;
        double sum = 0, peak = 0;
        std::size_t count = 0;
        pc::nanoseconds ended_at = -1;
        for (pc::nanoseconds t = pc::frame_ns;; t += pc::frame_ns) {
            block.clear();
            p.render_until(t, host_rate, block);
            for (const float v : block) {
                sum += double{v} * v;
                peak = std::max(peak, double{std::fabs(v)});
            }
            count += block.size();
            wav.write(block);
            if (ended_at < 0 && p.ended()) ended_at = t;
            if (limit > 0 && t >= limit) break;
            if (ended_at >= 0 && t >= ended_at + tail) break;
        }
        if (!wav.close()) {
            std::cerr << file.string() << ": cannot complete the WAV file\n";
            return 1;
        }
        std::printf("%-12s %6d %10.1f %10.1f  %s\n", d.name, p.rate(),
                    db(std::sqrt(sum / static_cast<double>(std::max<std::size_t>(count, 1)))), db(peak),
                    file.string().c_str());
    }
    return 0;
}
