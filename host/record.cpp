#include "host/record.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "host/render.h"
#include "pc/clock.h"
#include "pc/machine.h"

extern char** environ;

namespace host {

namespace {

// ffmpeg takes a name that starts with '-' for an option and one with ':' for a protocol;
// the file: prefix makes every name a plain file.
std::string as_file(const std::string& path) { return "file:" + path; }

pid_t spawn_ffmpeg(const std::vector<std::string>& args, int input, const std::string& log, int& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
#ifdef __EMSCRIPTEN__
    // A browser build starts no programs: there is no ffmpeg to find.
    error = ENOENT;
#else
    error = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
#endif
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The exit status, or -1 when the program did not end by itself.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string what_ffmpeg_said(const std::string& log) {
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    std::string said = text.str();
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    if (said.size() > 600) said = "..." + said.substr(said.size() - 600);
    return said.empty() ? std::string("(ffmpeg said nothing)") : said;
}

void remove_file(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
}

}  // namespace

Recorder::~Recorder() { abandon(); }

bool Recorder::start(const std::string& path, int sample_rate, std::string& error) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string stem = (folder / ("." + target.filename().string())).string();
    path_ = path;
    video_path_ = stem + ".part.mp4";
    audio_path_ = stem + ".part.wav";
    log_path_ = stem + ".ffmpeg.log";
    if (!wav_.open(audio_path_, sample_rate)) {
        error = "cannot record into " + folder.string() + ": the folder cannot be written";
        return false;
    }
    remove_file(log_path_);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot record: ") + std::strerror(errno);
        abandon();
        return false;
    }
    const std::int64_t divisor = std::gcd(std::int64_t{1'000'000'000}, std::int64_t{pc::frame_ns});
    const std::string rate =
        std::to_string(1'000'000'000 / divisor) + "/" + std::to_string(pc::frame_ns / divisor);
    // 0x00RRGGBB words as they lie in memory.
    const char* layout = std::endian::native == std::endian::little ? "bgr0" : "0rgb";
    const std::vector<std::string> args{"ffmpeg",
                                        "-hide_banner",
                                        "-loglevel",
                                        "error",
                                        "-y",
                                        "-f",
                                        "rawvideo",
                                        "-pixel_format",
                                        layout,
                                        "-video_size",
                                        std::to_string(width) + "x" + std::to_string(height),
                                        "-framerate",
                                        rate,
                                        "-i",
                                        "pipe:0",
                                        "-c:v",
                                        "libx264",
                                        "-preset",
                                        "superfast",
                                        "-crf",
                                        "18",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-f",
                                        "mp4",
                                        as_file(video_path_)};
    int spawn_error = 0;
    encoder_ = spawn_ffmpeg(args, fds[0], log_path_, spawn_error);
    ::close(fds[0]);
    if (encoder_ <= 0) {
        ::close(fds[1]);
        encoder_ = -1;
        error = spawn_error == ENOENT
                    ? "cannot record: ffmpeg is not installed (on Debian: apt-get install ffmpeg)"
                    : std::string("cannot start ffmpeg: ") + std::strerror(spawn_error);
        abandon();
        return false;
    }
    pipe_ = fds[1];
    // A frame is 3 MB: a wider pipe saves thousands of hand-overs between us and the encoder.
    ::fcntl(pipe_, F_SETPIPE_SZ, 1 << 20);
    // A dead encoder is reported at the end, not by the signal that would kill us.
    std::signal(SIGPIPE, SIG_IGN);
    canvas_.assign(static_cast<std::size_t>(width) * height, 0);
    return true;
}

void Recorder::frame(const pc::Machine& machine, std::uint64_t number) {
    if (!active() || broken_) return;
    if (watch_.changed(machine, number)) {
        render(machine, number, presenter_.begin_frame());
        presenter_.end_frame(border_rgb(machine), lights_of(machine));
        presenter_.present({canvas_.data(), width, height, width});
    }
    while (frames_ <= number && !broken_) write_frame();
}

void Recorder::write_frame() {
    const char* data = reinterpret_cast<const char*>(canvas_.data());
    std::size_t size = canvas_.size() * sizeof(std::uint32_t);
    while (size > 0) {
        const ssize_t n = ::write(pipe_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            broken_ = true;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ++frames_;
}

void Recorder::play(std::span<const float> stereo) {
    if (active()) wav_.write(stereo);
}

bool Recorder::finish(std::string& error) {
    if (!active()) return true;
    ::close(pipe_);
    pipe_ = -1;
    const int encoded = wait_for(encoder_);
    encoder_ = -1;
    const bool sound = wav_.close();
    bool ok = true;
    if (broken_ || encoded != 0) {
        error = "the recording " + path_ + " failed: " + what_ffmpeg_said(log_path_);
        ok = false;
    } else if (!sound) {
        error = "the recording " + path_ + " failed: its sound could not be written";
        ok = false;
    } else {
        const std::vector<std::string> args{"ffmpeg",
                                            "-hide_banner",
                                            "-loglevel",
                                            "error",
                                            "-y",
                                            "-i",
                                            as_file(video_path_),
                                            "-i",
                                            as_file(audio_path_),
                                            "-map",
                                            "0:v:0",
                                            "-map",
                                            "1:a:0",
                                            "-c:v",
                                            "copy",
                                            "-c:a",
                                            "aac",
                                            "-b:a",
                                            "192k",
                                            "-movflags",
                                            "+faststart",
                                            "-f",
                                            "mp4",
                                            as_file(path_)};
        int spawn_error = 0;
        const pid_t muxer = spawn_ffmpeg(args, -1, log_path_, spawn_error);
        if (muxer <= 0 || wait_for(muxer) != 0) {
            error = "the recording " + path_ + " failed: " +
                    (muxer <= 0 ? std::string(std::strerror(spawn_error)) : what_ffmpeg_said(log_path_));
            ok = false;
        }
    }
    abandon();
    return ok;
}

void Recorder::abandon() {
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    if (encoder_ > 0) {
        wait_for(encoder_);
        encoder_ = -1;
    }
    if (wav_.is_open()) wav_.close();
    remove_file(video_path_);
    remove_file(audio_path_);
    remove_file(log_path_);
}

}  // namespace host
