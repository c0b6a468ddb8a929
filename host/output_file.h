// Where every output of a run goes (--trace, --wav, --screenshot, --dump, --record, the snaps):
// a regular file is made whole beside its target under a name of our own and renamed over it,
// so a failed run leaves what was there; a FIFO, a character device or one of our own standard
// streams by name is written in place; anything else is refused. Nothing is ever removed but
// our own temporary files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace host {

enum class OutputKind : std::uint8_t {
    missing,  // nothing by that name: the file is made
    regular,  // a file (or a link to one): replaced whole
    stream,   // a FIFO, a character device, our standard output by name: written in place
    folder,   // refused
    other,    // a block device, a socket: refused
};

struct OutputTarget {
    OutputKind kind = OutputKind::missing;
    std::string path;   // with the links followed: the file to replace, or to write in place
    int standard = -1;  // the standard stream (0-2) it is, by whatever name
    std::string why;    // for a refused target, what it is
};

// What `path` names, following its links to the end.
OutputTarget classify_output(const std::string& path);

// Renames our finished file `temporary` over `target`, only when that is still a regular file
// or nothing; false with the reason otherwise (the temporary is then left to its owner).
bool replace_with(const std::string& temporary, const OutputTarget& target, std::string& error);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary beside a regular or missing target, or opens a stream in place (when
    // `streams` allows it); false with a message naming `what` ("the dump") otherwise.
    bool open(const std::string& path, std::string_view what, bool streams, std::string& error);
    bool is_open() const { return fd_ >= 0; }
    // In place: a stream, which cannot be read back, rewritten or cut.
    bool in_place() const { return stream_; }

    // False once any write has failed; what was written up to then stays counted.
    bool write(const void* data, std::size_t size);
    bool write(std::span<const std::uint8_t> bytes) { return write(bytes.data(), bytes.size()); }
    bool write_at(std::uint64_t offset, const void* data, std::size_t size);  // a file only
    // Cuts the file back to `size` bytes (a file only; a stream keeps what it was sent).
    bool truncate(std::uint64_t size);
    std::uint64_t written() const { return written_; }
    bool failed() const { return !reason_.empty(); }
    // What failed, as a message a person reads.
    std::string error() const { return failure(reason_); }

    // The file takes its name now and is written on under it (a trace that someone watches).
    bool publish(std::string& error);
    // Everything is written: the file reaches the disk and takes its name; a stream is closed.
    bool commit(std::string& error);
    // Gives up: our temporary file is removed, the target left as it was.
    void discard();

private:
    std::string failure(std::string_view reason) const;

    int fd_ = -1;
    bool stream_ = false;
    OutputTarget target_;
    std::string path_;  // as it was given, for messages
    std::string what_;
    std::string temporary_;  // empty once published, and for a stream
    bool published_ = false;
    std::uint64_t written_ = 0;
    std::string reason_;  // why a write failed
};

// Writes `bytes` as the whole output `path` (open, write, commit); false with a message.
bool write_output(const std::string& path, std::string_view what, std::span<const std::uint8_t> bytes,
                  std::string& error);

// A folder of our own beside `target` (mode 0700, a unique name): for work that makes more
// than one file, such as a video and its encoder's log. Empty with a message when it cannot be
// made.
std::string make_work_folder(const OutputTarget& target, std::string& error);

}  // namespace host
