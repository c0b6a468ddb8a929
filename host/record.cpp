#include "host/record.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define KIV_RECORD_SPLICE 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KIV_RECORD_AVX2 1
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "host/output_file.h"
#include "host/render.h"
#include "host/wav.h"
#include "pc/clock.h"
#include "pc/machine.h"

extern char** environ;

namespace host {

namespace {

// ffmpeg takes a name that starts with '-' for an option and one with ':' for a protocol;
// the file: prefix makes every name a plain file.
std::string as_file(const std::string& path) { return "file:" + path; }

pid_t spawn_ffmpeg(const std::vector<std::string>& args, int input, int log, int& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
#ifdef __EMSCRIPTEN__
    // A browser build starts no programs: there is no ffmpeg to find.
    error = ENOENT;
#else
    // In a process group of its own: the Ctrl+C or hang-up that reaches ours asks the run to end,
    // and the encoder is to finish the video from what it is sent, not stop halfway.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    error = posix_spawnp(&pid, "ffmpeg", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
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

std::string what_ffmpeg_said(int log) {
    std::string said;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(log, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    if (said.size() > 600) said = "..." + said.substr(said.size() - 600);
    return said.empty() ? std::string("(ffmpeg said nothing)") : said;
}

// x264 takes one and a half threads a core by itself; past six, on a machine with many cores,
// they cost more in waiting on each other than they add (a minute of the intro took twice as
// long with 22 as with 6). The cores counted are the ones this process may run on.
int encoder_threads() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
#ifdef __linux__
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
#endif
    return std::clamp(cores * 3 / 2, 1, 6);
}

void remove_file(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

// Matroska, the least of it that ffmpeg reads from a pipe: a header, a video track of
// uncompressed frames and a sound track of 16-bit samples, and a cluster a block. Sizes are
// 8-byte numbers so that a cluster's can be written before its block; the segment's size is
// unknown, as in a live stream.
void put_id(std::string& out, std::uint32_t id) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        if ((id >> shift) != 0) out.push_back(static_cast<char>((id >> shift) & 0xFF));
    }
}

void put_size(std::string& out, std::uint64_t size) {
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
}

std::string element(std::uint32_t id, std::string_view payload) {
    std::string out;
    put_id(out, id);
    put_size(out, payload.size());
    out.append(payload);
    return out;
}

std::string number(std::uint32_t id, std::uint64_t value) {
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8) {
        if ((value >> shift) != 0 || !bytes.empty() || shift == 0)
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return element(id, bytes);
}

std::string real(std::uint32_t id, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
    return element(id, bytes);
}

constexpr std::uint64_t video_track = 1, sound_track = 2;

// A tick of the stream's clock is one VGA frame, so a frame's time is its number.
std::string stream_header(int width, int height, int sample_rate) {
    const std::string header = number(0x4286, 1) + number(0x42F7, 1) + number(0x42F2, 4) + number(0x42F3, 8) +
                               element(0x4282, "matroska") + number(0x4287, 4) + number(0x4285, 2);
    const std::string info = number(0x2AD7B1, static_cast<std::uint64_t>(pc::frame_ns)) +
                             element(0x4D80, "kiv") + element(0x5741, "kiv");
    // BT.601 in the studio range, said so that players turn it back into the same colours.
    const std::string colour = number(0x55B1, 6) + number(0x55B9, 1);
    const std::string video = number(0xB0, static_cast<std::uint64_t>(width)) +
                              number(0xBA, static_cast<std::uint64_t>(height)) + element(0x2EB524, "I420") +
                              element(0x55B0, colour);
    const std::string picture = number(0xD7, video_track) + number(0x73C5, video_track) + number(0x83, 1) +
                                element(0x86, "V_UNCOMPRESSED") + element(0xE0, video);
    const std::string audio = real(0xB5, sample_rate) + number(0x9F, 2) + number(0x6264, 16);
    const std::string sound = number(0xD7, sound_track) + number(0x73C5, sound_track) + number(0x83, 2) +
                              element(0x86, "A_PCM/INT/LIT") + element(0xE1, audio);
    std::string out = element(0x1A45DFA3, header);
    put_id(out, 0x18538067);
    out.append("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
    out += element(0x1549A966, info);
    out += element(0x1654AE6B, element(0xAE, picture) + element(0xAE, sound));
    return out;
}

// A cluster holding one block of `track` at `tick`, appended to `out` up to the block's bytes,
// which follow it.
void block_header(std::string& out, std::uint64_t track, std::uint64_t tick, std::size_t size) {
    const std::string time = number(0xE7, tick);
    // The track, no offset from the cluster's time, a key frame.
    const char head[4] = {static_cast<char>(0x80 | track), 0, 0, static_cast<char>(0x80)};
    std::string block;
    put_id(block, 0xA3);
    put_size(block, sizeof head + size);
    block.append(head, sizeof head);
    put_id(out, 0x1F43B675);
    put_size(out, time.size() + block.size() + size);
    out += time;
    out += block;
}

}  // namespace

void Yuv420::resize(int w, int h) {
    width = w;
    height = h;
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    bytes.assign(luma, 16);  // black
    bytes.resize(luma + luma / 2, 128);
}

namespace {

// BT.601 for 8-bit studio range, the coefficients times 32768 so that they fit 16 bits. Chroma is
// taken from the sum of a block's four pixels, hence the two bits more in its shift; its
// coefficients sum to zero, so every sum stays above zero once the offset is in.
constexpr int luma_r = 8414, luma_g = 16519, luma_b = 3208, luma_offset = (16 << 15) + (1 << 14);
constexpr int cb_r = -4857, cb_g = -9535, cb_b = 14392;
constexpr int cr_r = 14392, cr_g = -12052, cr_b = -2340;
constexpr int chroma_offset = (128 << 17) + (1 << 16);

// One 2 x 2 block at `x` of the rows `upper` and `lower`; true when its bytes changed.
bool convert_block(const std::uint32_t* upper, const std::uint32_t* lower, int x, std::uint8_t* ya,
                   std::uint8_t* yb, std::uint8_t* u, std::uint8_t* v) {
    const std::uint32_t p[4] = {upper[x], upper[x + 1], lower[x], lower[x + 1]};
    std::uint8_t* const luma[4] = {ya + x, ya + x + 1, yb + x, yb + x + 1};
    int r = 0, g = 0, b = 0;
    bool changed = false;
    const auto put = [&changed](std::uint8_t* at, int value) {
        const auto byte = static_cast<std::uint8_t>(value);
        changed = changed || *at != byte;
        *at = byte;
    };
    for (int i = 0; i < 4; ++i) {
        const int pr = static_cast<int>((p[i] >> 16) & 0xFF), pg = static_cast<int>((p[i] >> 8) & 0xFF);
        const int pb = static_cast<int>(p[i] & 0xFF);
        put(luma[i], (luma_r * pr + luma_g * pg + luma_b * pb + luma_offset) >> 15);
        r += pr;
        g += pg;
        b += pb;
    }
    put(u + x / 2, (cb_r * r + cb_g * g + cb_b * b + chroma_offset) >> 17);
    put(v + x / 2, (cr_r * r + cr_g * g + cr_b * b + chroma_offset) >> 17);
    return changed;
}

#ifdef __SSE2__
// Two blocks, four pixels of each row, at once: the pixels' bytes (blue, green, red, zero)
// widened to 16 bits and multiplied with the coefficients in pairs, the same sums as above.
int sum_pairs_shift(__m128i a, __m128i b, __m128i offset, int shift) {
    // Lanes 0 and 2 of each hold a whole sum; they make the four results, in order.
    a = _mm_add_epi32(a, _mm_srli_epi64(a, 32));
    b = _mm_add_epi32(b, _mm_srli_epi64(b, 32));
    __m128i sums =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    sums = _mm_srai_epi32(_mm_add_epi32(sums, offset), shift);
    const __m128i words = _mm_packs_epi32(sums, sums);
    return _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
}

bool convert_blocks4(const std::uint32_t* upper, const std::uint32_t* lower, int x, std::uint8_t* ya,
                     std::uint8_t* yb, std::uint8_t* u, std::uint8_t* v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i luma = _mm_setr_epi16(luma_b, luma_g, luma_r, 0, luma_b, luma_g, luma_r, 0);
    const __m128i cb = _mm_setr_epi16(cb_b, cb_g, cb_r, 0, cb_b, cb_g, cb_r, 0);
    const __m128i cr = _mm_setr_epi16(cr_b, cr_g, cr_r, 0, cr_b, cr_g, cr_r, 0);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x));
    const __m128i a01 = _mm_unpacklo_epi8(a, zero), a23 = _mm_unpackhi_epi8(a, zero);
    const __m128i b01 = _mm_unpacklo_epi8(b, zero), b23 = _mm_unpackhi_epi8(b, zero);
    const __m128i luma_offsets = _mm_set1_epi32(luma_offset);
    const int upper_luma =
        sum_pairs_shift(_mm_madd_epi16(a01, luma), _mm_madd_epi16(a23, luma), luma_offsets, 15);
    const int lower_luma =
        sum_pairs_shift(_mm_madd_epi16(b01, luma), _mm_madd_epi16(b23, luma), luma_offsets, 15);
    // Each block's four pixels summed, channel by channel: block 0 in the low half, 1 in the high.
    const __m128i s01 = _mm_add_epi16(a01, b01), s23 = _mm_add_epi16(a23, b23);
    const __m128i blocks = _mm_unpacklo_epi64(_mm_add_epi16(s01, _mm_srli_si128(s01, 8)),
                                              _mm_add_epi16(s23, _mm_srli_si128(s23, 8)));
    // Cb of both blocks, then Cr of both.
    const int chroma = sum_pairs_shift(_mm_madd_epi16(blocks, cb), _mm_madd_epi16(blocks, cr),
                                       _mm_set1_epi32(chroma_offset), 17);
    int was_upper = 0, was_lower = 0;
    std::uint16_t was_u = 0, was_v = 0;
    std::memcpy(&was_upper, ya + x, 4);
    std::memcpy(&was_lower, yb + x, 4);
    std::memcpy(&was_u, u + x / 2, 2);
    std::memcpy(&was_v, v + x / 2, 2);
    const int was_chroma =
        static_cast<int>(static_cast<unsigned>(was_u) | (static_cast<unsigned>(was_v) << 16));
    if (upper_luma == was_upper && lower_luma == was_lower && chroma == was_chroma) return false;
    std::memcpy(ya + x, &upper_luma, 4);
    std::memcpy(yb + x, &lower_luma, 4);
    std::memcpy(u + x / 2, &chroma, 2);
    std::memcpy(v + x / 2, reinterpret_cast<const char*>(&chroma) + 2, 2);
    return true;
}
#endif

#ifdef KIV_RECORD_AVX2
// Four blocks, eight pixels of each row, with the same sums as above. Within each 128-bit half
// the pixels go as in convert_blocks4; the halves hold blocks 0-1 and 2-3.
__attribute__((target("avx2"), always_inline)) inline bool convert_blocks8(const std::uint32_t* upper,
                                                                           const std::uint32_t* lower, int x,
                                                                           std::uint8_t* ya, std::uint8_t* yb,
                                                                           std::uint8_t* u, std::uint8_t* v) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i luma = _mm256_setr_epi16(luma_b, luma_g, luma_r, 0, luma_b, luma_g, luma_r, 0, luma_b,
                                           luma_g, luma_r, 0, luma_b, luma_g, luma_r, 0);
    const __m256i cb =
        _mm256_setr_epi16(cb_b, cb_g, cb_r, 0, cb_b, cb_g, cb_r, 0, cb_b, cb_g, cb_r, 0, cb_b, cb_g, cb_r, 0);
    const __m256i cr =
        _mm256_setr_epi16(cr_b, cr_g, cr_r, 0, cr_b, cr_g, cr_r, 0, cr_b, cr_g, cr_r, 0, cr_b, cr_g, cr_r, 0);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + x));
    // Pixels 0-1 and 4-5 in the low unpacks, 2-3 and 6-7 in the high ones.
    const __m256i a01 = _mm256_unpacklo_epi8(a, zero), a23 = _mm256_unpackhi_epi8(a, zero);
    const __m256i b01 = _mm256_unpacklo_epi8(b, zero), b23 = _mm256_unpackhi_epi8(b, zero);
    const __m256i luma_offsets = _mm256_set1_epi32(luma_offset);
    const __m256i upper_luma = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_hadd_epi32(_mm256_madd_epi16(a01, luma), _mm256_madd_epi16(a23, luma)),
                         luma_offsets),
        15);
    const __m256i lower_luma = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_hadd_epi32(_mm256_madd_epi16(b01, luma), _mm256_madd_epi16(b23, luma)),
                         luma_offsets),
        15);
    const __m256i s01 = _mm256_add_epi16(a01, b01), s23 = _mm256_add_epi16(a23, b23);
    const __m256i blocks = _mm256_unpacklo_epi64(_mm256_add_epi16(s01, _mm256_srli_si256(s01, 8)),
                                                 _mm256_add_epi16(s23, _mm256_srli_si256(s23, 8)));
    // Each half: Cb of its two blocks, then their Cr.
    const __m256i chroma = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_hadd_epi32(_mm256_madd_epi16(blocks, cb), _mm256_madd_epi16(blocks, cr)),
                         _mm256_set1_epi32(chroma_offset)),
        17);
    // Bytes, per half: four upper lumas, four lower ones; then the chroma of the half.
    const __m256i lumas = _mm256_packus_epi16(_mm256_packs_epi32(upper_luma, lower_luma), zero);
    const __m256i chromas = _mm256_packus_epi16(_mm256_packs_epi32(chroma, zero), zero);
    // The upper row's eight lumas, then the lower row's; Cb of the four blocks, then their Cr.
    const __m256i rows = _mm256_permutevar8x32_epi32(lumas, _mm256_setr_epi32(0, 4, 1, 5, 2, 3, 6, 7));
    const __m128i planes =
        _mm_shuffle_epi8(_mm256_castsi256_si128(
                             _mm256_permutevar8x32_epi32(chromas, _mm256_setr_epi32(0, 4, 1, 2, 3, 5, 6, 7))),
                         _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m128i luma_rows = _mm256_castsi256_si128(rows);
    const auto new_upper = static_cast<std::uint64_t>(_mm_cvtsi128_si64(luma_rows));
    const auto new_lower = static_cast<std::uint64_t>(_mm_extract_epi64(luma_rows, 1));
    const auto new_u = static_cast<std::uint32_t>(_mm_cvtsi128_si32(planes));
    const auto new_v = static_cast<std::uint32_t>(_mm_extract_epi32(planes, 1));
    std::uint64_t old_upper = 0, old_lower = 0;
    std::uint32_t old_u = 0, old_v = 0;
    std::memcpy(&old_upper, ya + x, 8);
    std::memcpy(&old_lower, yb + x, 8);
    std::memcpy(&old_u, u + x / 2, 4);
    std::memcpy(&old_v, v + x / 2, 4);
    if (((old_upper ^ new_upper) | (old_lower ^ new_lower) | (old_u ^ new_u) | (old_v ^ new_v)) == 0)
        return false;
    std::memcpy(ya + x, &new_upper, 8);
    std::memcpy(yb + x, &new_lower, 8);
    std::memcpy(u + x / 2, &new_u, 4);
    std::memcpy(v + x / 2, &new_v, 4);
    return true;
}

// A pair of rows from `x` on, eight pixels at a time, as far as they go before `end`; where it
// stopped, and whether anything changed.
__attribute__((target("avx2"))) int convert_rows8(const std::uint32_t* upper, const std::uint32_t* lower,
                                                  int x, int end, std::uint8_t* ya, std::uint8_t* yb,
                                                  std::uint8_t* u, std::uint8_t* v, bool& changed) {
    bool any = false;
    for (; x + 8 <= end; x += 8) any |= convert_blocks8(upper, lower, x, ya, yb, u, v);
    changed |= any;
    return x;
}

bool have_avx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace

bool convert_to_yuv(const Canvas& canvas, Rect area, Yuv420& out) {
    area = intersect(area, {0, 0, out.width, out.height});
    if (area.empty()) return false;
    const int x0 = area.x & ~1, y0 = area.y & ~1;
    const int x1 = (area.x + area.w + 1) & ~1, y1 = (area.y + area.h + 1) & ~1;
    const std::size_t w = static_cast<std::size_t>(out.width);
    bool changed = false;
#ifdef KIV_RECORD_AVX2
    const bool avx2 = have_avx2();
#endif
    for (int y = y0; y < y1; y += 2) {
        const std::uint32_t* upper = canvas.row(y);
        const std::uint32_t* lower = canvas.row(y + 1);
        std::uint8_t* ya = out.y() + static_cast<std::size_t>(y) * w;
        std::uint8_t* yb = ya + w;
        const std::size_t half = static_cast<std::size_t>(y / 2) * (w / 2);
        std::uint8_t* u = out.u() + half;
        std::uint8_t* v = out.v() + half;
        int x = x0;
#ifdef KIV_RECORD_AVX2
        if (avx2) x = convert_rows8(upper, lower, x, x1, ya, yb, u, v, changed);
#endif
#ifdef __SSE2__
        for (; x + 4 <= x1; x += 4) changed |= convert_blocks4(upper, lower, x, ya, yb, u, v);
#endif
        for (; x < x1; x += 2) changed |= convert_block(upper, lower, x, ya, yb, u, v);
    }
    return changed;
}

Recorder::~Recorder() { abandon(); }

bool Recorder::start(const std::string& path, int sample_rate, std::string& error) {
    abandon();
    path_ = path;
    sample_rate_ = sample_rate;
    // An MP4 is finished by going back to its start: it is made in a folder of our own beside
    // the file asked for, with the encoder's log, and takes that file's name only when complete,
    // so a run that fails leaves what was there, and nothing but our own two files is removed.
    target_ = classify_output(path);
    if (target_.kind == OutputKind::stream) {
        error = "cannot record into " + path + ": a video needs a regular file, and this is not one";
        return false;
    }
    if (target_.kind != OutputKind::missing && target_.kind != OutputKind::regular) {
        error = "cannot record into " + path + ": " + target_.why;
        return false;
    }
    std::string why;
    work_path_ = make_work_folder(target_, why);
    if (work_path_.empty()) {
        const std::filesystem::path folder = std::filesystem::path(target_.path).parent_path();
        error = "cannot record into " + (folder.empty() ? std::string(".") : folder.string()) +
                ": the folder cannot be written (" + why + ")";
        return false;
    }
    part_path_ = work_path_ + "/video.mp4";
    log_path_ = work_path_ + "/ffmpeg.log";
    log_ = ::open(log_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (log_ < 0) {
        error = "cannot record into " + path + ": " + std::strerror(errno);
        abandon();
        return false;
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot record: ") + std::strerror(errno);
        abandon();
        return false;
    }
    // ultrafast keeps up with a picture that changes every frame at several times real time
    // on two cores, and at this quality differs from the source less than superfast did, for
    // files about half again as large. It makes no B-frames: frames out of order across a
    // long still picture would end the MP4's time line before its last frame. Each frame keeps
    // its own time in the MP4 (passthrough), where the default would fill the still stretches
    // with copies. The AAC encoder's default search took a tenth of a minute's recording of the
    // intro; its fast one takes a third of that, and at this rate its sound is as close to the
    // samples (an SNR of 44 dB against 40).
    const std::vector<std::string> args{"ffmpeg",
                                        "-hide_banner",
                                        "-loglevel",
                                        "error",
                                        "-y",
                                        "-f",
                                        "matroska",
                                        "-i",
                                        "pipe:0",
                                        "-map",
                                        "0:v:0",
                                        "-map",
                                        "0:a:0",
                                        "-c:v",
                                        "libx264",
                                        "-preset",
                                        "ultrafast",
                                        "-threads",
                                        std::to_string(encoder_threads()),
                                        "-crf",
                                        "18",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-fps_mode",
                                        "passthrough",
                                        "-c:a",
                                        "aac",
                                        "-aac_coder",
                                        "fast",
                                        "-b:a",
                                        "192k",
                                        "-movflags",
                                        "+faststart",
                                        "-f",
                                        "mp4",
                                        as_file(part_path_)};
    int spawn_error = 0;
    encoder_ = spawn_ffmpeg(args, fds[0], log_, spawn_error);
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
    // A frame is 1.2 MB: a wider pipe saves hundreds of hand-overs between us and the encoder.
    ::fcntl(pipe_, F_SETPIPE_SZ, 1 << 20);
    // A dead encoder is reported at the end, not by the signal that would kill us.
    std::signal(SIGPIPE, SIG_IGN);
    canvas_.assign(static_cast<std::size_t>(width) * height, 0);
    picture_.resize(width, height);
    stream_ = stream_header(width, height, sample_rate);
    writer_.start(pipe_, frames_in_line * picture_.bytes.size());
    return true;
}

void Recorder::frame(const pc::Machine& machine, std::uint64_t number) {
    if (!active() || broken_) return;
    presenter_.take(machine, number);
    const Canvas canvas{canvas_.data(), width, height, width};
    for (const Rect& area : presenter_.present(canvas)) {
        if (convert_to_yuv(canvas, area, picture_)) unsent_ = true;
    }
    if (number < frames_) return;
    // Frames up to `number` show this picture; only the first of them needs sending.
    if (unsent_ || sent_ == 0) send_picture(frames_);
    frames_ = number + 1;
}

void Recorder::send_picture(std::uint64_t number) {
    block_header(stream_, video_track, number, picture_.bytes.size());
    stream_.append(reinterpret_cast<const char*>(picture_.bytes.data()), picture_.bytes.size());
    if (!writer_.put(stream_)) broken_ = true;
    unsent_ = false;
    last_sent_ = number;
    ++sent_;
}

void Recorder::send_sound() {
    if (sound_.empty()) return;
    // The block's time is that of its first sample, to the nearest frame: the demuxer's sound
    // runs on by its samples as long as the times agree with them that closely.
    const auto frame_samples =
        static_cast<std::uint64_t>(sample_rate_) * static_cast<std::uint64_t>(pc::frame_ns);
    const std::uint64_t tick = (samples_sent_ * 2'000'000'000 + frame_samples) / (2 * frame_samples);
    block_header(stream_, sound_track, tick, sound_.size());
    stream_.append(sound_.data(), sound_.size());
    samples_sent_ += sound_.size() / 4;
    sound_.clear();
    // Sound alone, while the picture stands still, goes out in pieces of a few blocks.
    if (stream_.size() >= stream_batch_bytes && !writer_.put(stream_)) broken_ = true;
}

void PipeWriter::start(int fd, std::size_t limit) {
    fd_ = fd;
    limit_ = limit;
    queued_ = 0;
    handed_ = 0;
    line_.clear();
    lent_.clear();  // the pipe they were lent to is gone
#ifdef KIV_RECORD_SPLICE
    lending_ = true;
#endif
    ending_ = broken_ = false;
    thread_ = std::thread([this] { run(); });
}

bool PipeWriter::put(std::string& bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return broken_ || line_.empty() || queued_ + bytes.size() <= limit_; });
    if (broken_) {
        bytes.clear();
        return false;
    }
    queued_ += bytes.size();
    line_.push_back(std::move(bytes));
    bytes.clear();
    if (!spare_.empty()) {
        bytes = std::move(spare_.back());
        spare_.pop_back();
    }
    changed_.notify_all();
    return true;
}

bool PipeWriter::send(const std::string& piece, bool lend) {
    const char* data = piece.data();
    std::size_t size = piece.size();
    while (size > 0) {
        ssize_t n = -1;
#ifdef KIV_RECORD_SPLICE
        if (lend && lending_) {
            iovec part{const_cast<char*>(data), size};
            n = ::vmsplice(fd_, &part, 1, 0);
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                // No lending here: the rest is copied as usual.
                lending_ = false;
                continue;
            }
        } else
#endif
        {
            (void)lend;
            n = ::write(fd_, data, size);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void PipeWriter::reuse(std::string&& piece) {
    piece.clear();
    if (spare_.size() < 2) spare_.push_back(std::move(piece));
}

void PipeWriter::take_back() {
#ifdef KIV_RECORD_SPLICE
    if (lent_.empty()) return;
    int unread = 0;
    if (::ioctl(fd_, FIONREAD, &unread) != 0 || unread < 0) {
        // Without knowing what was read, what is lent stays lent until the end, and nothing
        // more is.
        lending_ = false;
        return;
    }
    const std::uint64_t read = handed_ - static_cast<std::uint64_t>(unread);
    while (!lent_.empty() && lent_.front().second <= read) {
        reuse(std::move(lent_.front().first));
        lent_.pop_front();
    }
#endif
}

void PipeWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return ending_ || !line_.empty(); });
        if (line_.empty()) return;
        std::string piece = std::move(line_.front());
        line_.pop_front();
        const bool lend = lending_ && piece.size() >= lend_bytes;
        lock.unlock();
        const bool failed = !send(piece, lend);
        lock.lock();
        queued_ -= piece.size();
        handed_ += piece.size();
        if (lend) {
            lent_.emplace_back(std::move(piece), handed_);
        } else {
            reuse(std::move(piece));
        }
        take_back();
        if (failed) {
            // The encoder has gone: what waits can never be written.
            broken_ = true;
            line_.clear();
            queued_ = 0;
        }
        changed_.notify_all();
    }
}

bool PipeWriter::finish() {
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    return !broken_;
}

void Recorder::play(std::span<const float> stereo) {
    if (!active() || broken_) return;
    append_samples(stereo, sound_);
    if (sound_.size() >= sound_block_bytes) send_sound();
}

bool Recorder::finish(std::string& error) {
    if (!active()) return true;
    send_sound();
    // The last frame is sent again at its own time, so that the video lasts to the end of the
    // run however long the picture stood still.
    if (sent_ > 0 && last_sent_ + 1 < frames_) send_picture(frames_ - 1);
    if (!stream_.empty() && !writer_.put(stream_)) broken_ = true;
    if (!writer_.finish()) broken_ = true;
    ::close(pipe_);
    pipe_ = -1;
    const int encoded = wait_for(encoder_);
    encoder_ = -1;
    bool ok = true;
    if (broken_ || encoded != 0) {
        error = "the recording " + path_ + " failed: " + what_ffmpeg_said(log_);
        ok = false;
    } else if (std::string why; !replace_with(part_path_, target_, why)) {
        error = "the recording " + path_ + " failed: " + why;
        ok = false;
    }
    abandon();
    return ok;
}

void Recorder::abandon() {
    writer_.finish();
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    if (encoder_ > 0) {
        wait_for(encoder_);
        encoder_ = -1;
    }
    if (log_ >= 0) {
        ::close(log_);
        log_ = -1;
    }
    // Only what we made, by name, in the folder only we can write in.
    remove_file(part_path_);
    remove_file(log_path_);
    if (!work_path_.empty()) ::rmdir(work_path_.c_str());
    part_path_.clear();
    log_path_.clear();
    work_path_.clear();
}

}  // namespace host
