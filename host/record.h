// The run as a video: every frame at the VGA's 70.086 Hz, as the window shows it (4:3 with the
// border and the lock lights), with the program's sound. A program spends most frames waiting
// with a still picture, so only a frame that differs from the one before goes through the pipe
// to ffmpeg, with its frame number as its time: the video keeps every change at its moment and
// a still picture costs nothing to encode. Frames go as YUV 4:2:0, the encoder's own format,
// drawn as the window draws them (only what changed, a new palette by look-up) and converted
// only where they were drawn. The sound goes in the same stream beside them, so one ffmpeg
// encodes both while the run goes and writes the MP4 itself, in a folder of ours until it is
// complete. File names reach ffmpeg as arguments, never through a shell.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/audio.h"
#include "host/compose.h"
#include "host/output_file.h"
#include "host/presenter.h"

namespace pc {
class Machine;
}

namespace host {

// A picture in YUV 4:2:0 as H.264 takes it: BT.601 colours in the studio range, a full-size
// luma plane and two half-size chroma planes one after the other.
struct Yuv420 {
    int width = 0, height = 0;  // even
    std::vector<std::uint8_t> bytes;
    void resize(int w, int h);
    std::uint8_t* y() { return bytes.data(); }
    std::uint8_t* u() { return y() + static_cast<std::size_t>(width) * height; }
    std::uint8_t* v() { return u() + static_cast<std::size_t>(width / 2) * (height / 2); }
};

// Converts `area` of `canvas` (its size that of `out`) into `out`, widened to whole 2 x 2
// blocks; each block's chroma is that of its four pixels' mean colour. True when that changed
// any byte of `out`: a picture drawn again the same needs no sending.
bool convert_to_yuv(const Canvas& canvas, Rect area, Yuv420& out);

// Bytes for a pipe, written by a thread of their own, so that the run goes on drawing the next
// frames while the encoder is busy with the last ones and nobody waits for the other: up to
// `limit` bytes wait in line, and only a full line holds the run up. On Linux a large piece is
// lent to the pipe (vmsplice) instead of copied into it; it is neither changed nor freed until
// the pipe's unread bytes say the reader has taken it, or the pipe is gone.
class PipeWriter {
public:
    PipeWriter() = default;
    ~PipeWriter() { finish(); }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    void start(int fd, std::size_t limit);
    // Takes `bytes` into the line and leaves it empty (with the room of an earlier piece, to
    // fill again); false once a write has failed, when nothing more is taken.
    bool put(std::string& bytes);
    // Writes what is in line and ends the thread; false when a write failed. The pipe stays
    // open for its owner to close.
    bool finish();

private:
    static constexpr std::size_t lend_bytes = 1 << 16;
    void run();
    bool send(const std::string& piece, bool lend);
    void reuse(std::string&& piece);
    void take_back();

    int fd_ = -1;
    std::size_t limit_ = 0, queued_ = 0;
    std::deque<std::string> line_;
    std::vector<std::string> spare_;
    // Pieces lent to the pipe, each with the count of bytes handed over up to its end.
    std::deque<std::pair<std::string, std::uint64_t>> lent_;
    std::uint64_t handed_ = 0;
    bool lending_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ending_ = false, broken_ = false;
    std::thread thread_;
};

class Recorder final : public AudioSink {
public:
    // The video's size: a 720-line picture with its border.
    static constexpr int width = 1020;
    static constexpr int height = 780;

    Recorder() = default;
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts ffmpeg for `path`; false with a message a person can act on (ffmpeg missing, the
    // folder not writable, a path that names no regular file). `sample_rate` is that of the stereo samples
    // play() is given.
    bool start(const std::string& path, int sample_rate, std::string& error);
    bool active() const { return encoder_ > 0; }

    // Frame `number` (from 1) has begun; the first call also writes frame 0, the screen as the
    // program found it, so that picture and sound start together.
    void frame(const pc::Machine& machine, std::uint64_t number);
    void play(std::span<const float> stereo) override;
    // Ends the picture and the sound and waits for the MP4; false with a message when the video
    // could not be made. Temporary files are removed either way.
    bool finish(std::string& error);

    // Frames of the video's time line so far, and of those the ones that were sent to the
    // encoder (a change, and the last frame, which holds the picture to the end).
    std::uint64_t frames_written() const { return frames_; }
    std::uint64_t pictures_sent() const { return sent_; }

private:
    void send_picture(std::uint64_t number);
    void send_sound();
    void abandon();

    std::string path_, work_path_, part_path_, log_path_;
    OutputTarget target_;
    int log_ = -1;
    pid_t encoder_ = -1;
    int pipe_ = -1;
    bool broken_ = false;
    bool unsent_ = false;  // the picture has changed since it was last sent
    std::uint64_t frames_ = 0;
    std::uint64_t sent_ = 0;
    std::uint64_t last_sent_ = 0;
    // Sound goes in blocks of a tenth of a second or so, and out with the next picture or once
    // a few of them have gathered. A few frames may wait for the encoder.
    static constexpr std::size_t sound_block_bytes = 4410 * 4;
    static constexpr std::size_t stream_batch_bytes = 1 << 16;
    static constexpr std::size_t frames_in_line = 4;
    int sample_rate_ = 0;
    std::uint64_t samples_sent_ = 0;  // stereo samples in the stream so far
    std::vector<char> sound_;         // the samples after those, as 16-bit pairs
    std::string stream_;              // what goes into the pipe with the next piece
    PipeWriter writer_;
    Presenter presenter_;
    std::vector<std::uint32_t> canvas_;
    Yuv420 picture_;
};

}  // namespace host
