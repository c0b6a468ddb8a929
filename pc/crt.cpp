#include "pc/crt.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/process.h"

namespace pc::crt {

struct FILE {
    std::uint16_t handle = 0;
    bool open = true;
    bool text = true;
    bool append = false;  // every write goes to the end of the file
    bool error = false;
    int last_error = dos_error::none;
    std::array<std::uint8_t, 512> buffer{};
    std::size_t used = 0;
};

namespace {

State& state() { return machine().process().crt; }

bool scan_pending() { return state().pending_scan >= 0; }

std::vector<std::shared_ptr<FILE>>& streams() { return state().streams; }

[[maybe_unused]] const bool winds_up_with_its_process = [] {
    on_every_machine([](Machine& machine) {
        machine.on_process_exit([](Machine& ending) {
            const MachineScope on(ending);
            close_all_streams();
        });
    });
    return true;
}();

void fail(FILE& stream, int code) {
    stream.error = true;
    stream.last_error = code;
}

// Hands the buffer to DOS. What the disk took stays written; the rest is lost with the error.
bool flush_buffer(FILE& stream) {
    if (stream.used == 0) return true;
    const std::size_t count = stream.used;
    Dos& dos = machine().dos();
    if (stream.append) {
        // A stop from outside in here leaves the buffer for the way out to write.
        const DosResult moved = dos.seek(stream.handle, 0, SeekFrom::end);
        if (!moved.ok()) {
            stream.used = 0;
            fail(stream, moved.error);
            return false;
        }
    }
    // DOS has the bytes in the file before a stop can come: they are the buffer's no longer.
    stream.used = 0;
    const DosResult written =
        dos.write(stream.handle, std::span<const std::uint8_t>(stream.buffer.data(), count));
    if (!written.ok()) {
        fail(stream, written.error);
        return false;
    }
    if (written.value < count) {
        fail(stream, dos_error::disk_full);
        return false;
    }
    return true;
}

bool put_byte(FILE& stream, std::uint8_t byte) {
    if (stream.used == stream.buffer.size() && !flush_buffer(stream)) return false;
    stream.buffer[stream.used++] = byte;
    return true;
}

bool put_text(FILE* stream, std::string_view text) {
    if (stream == nullptr) return false;
    if (!stream->open) {
        fail(*stream, dos_error::invalid_handle);
        return false;
    }
    for (const char c : text) {
        if (c == '\n' && stream->text && !put_byte(*stream, '\r')) return false;
        if (!put_byte(*stream, static_cast<std::uint8_t>(c))) return false;
    }
    return true;
}

std::string format(const char* format_text, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format_text, measure);
    va_end(measure);
    if (length <= 0) return {};
    std::string out(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format_text, args);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

int getch() {
    machine().charge_service();
    if (scan_pending()) {
        const int scan = state().pending_scan;
        state().pending_scan = -1;
        return scan;
    }
    const Keystroke key = bios::read_key();
    if (key.character == 0) {
        state().pending_scan = key.scan;
        return 0;
    }
    return key.character;
}

int kbhit() {
    machine().charge_service();
    if (scan_pending()) return 1;
    Keystroke key;
    return bios::test_key(key) ? 1 : 0;
}

void delay(unsigned milliseconds) { machine().clock.advance(nanoseconds{milliseconds} * 1'000'000); }

void write_stdout(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    machine().dos().write(
        stdout_handle,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

int printf(const char* format_text, ...) {
    std::va_list args;
    va_start(args, format_text);
    const std::string text = format(format_text, args);
    va_end(args);
    write_stdout(text);
    return static_cast<int>(text.size());
}

int puts(const char* text) {
    write_stdout(std::string(text) + "\n");
    return 0;
}

FILE* fopen(const char* name, const char* mode) {
    const std::string_view how(mode == nullptr ? "" : mode);
    const bool plus = how.find('+') != std::string_view::npos;
    if (name == nullptr || how.empty() || how.find_first_not_of("rwa+bt", 1) != std::string_view::npos ||
        std::string_view("rwa").find(how[0]) == std::string_view::npos) {
        state().last_stream_error = dos_error::invalid_access;
        return nullptr;
    }
    Dos& dos = machine().dos();
    DosResult opened;
    switch (how[0]) {
        case 'r':
            opened = dos.open(name, plus ? OpenMode::read_write : OpenMode::read);
            break;
        case 'w':
            opened = dos.create(name);
            break;
        default:
            opened = dos.open(name, plus ? OpenMode::read_write : OpenMode::write);
            if (opened.error == dos_error::file_not_found) opened = dos.create(name);
            break;
    }
    if (!opened.ok()) {
        state().last_stream_error = opened.error;
        return nullptr;
    }
    auto stream = std::make_shared<FILE>();
    stream->handle = static_cast<std::uint16_t>(opened.value);
    stream->text = how.find('b') == std::string_view::npos;
    stream->append = how[0] == 'a';
    streams().push_back(std::move(stream));
    return streams().back().get();
}

int fputs(const char* text, FILE* stream) {
    if (text == nullptr) return -1;
    return put_text(stream, text) ? 0 : -1;
}

int fputc(int character, FILE* stream) {
    const char c = static_cast<char>(static_cast<unsigned char>(character));
    return put_text(stream, std::string_view(&c, 1)) ? static_cast<unsigned char>(c) : -1;
}

int fprintf(FILE* stream, const char* format_text, ...) {
    std::va_list args;
    va_start(args, format_text);
    const std::string text = format(format_text, args);
    va_end(args);
    return put_text(stream, text) ? static_cast<int>(text.size()) : -1;
}

int fflush(FILE* stream) {
    if (stream == nullptr) {
        for (const auto& each : streams()) {
            if (each->open) flush_buffer(*each);
        }
        return 0;
    }
    if (!stream->open) {
        fail(*stream, dos_error::invalid_handle);
        return -1;
    }
    return flush_buffer(*stream) ? 0 : -1;
}

int fclose(FILE* stream) {
    auto& all = streams();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const auto& each) { return each.get() == stream; });
    if (stream == nullptr || found == all.end()) return -1;
    bool ok = true;
    int code = dos_error::none;
    if (stream->open) {
        ok = flush_buffer(*stream);
        if (!ok) code = stream->last_error;
        const DosResult closed = machine().dos().close(stream->handle);
        if (ok && !closed.ok()) {
            ok = false;
            code = closed.error;
        }
    }
    all.erase(found);
    if (!ok) state().last_stream_error = code;
    return ok ? 0 : -1;
}

int ferror(FILE* stream) { return stream != nullptr && stream->error ? 1 : 0; }

int ferrno(FILE* stream) { return stream == nullptr ? state().last_stream_error : stream->last_error; }

void close_all_streams() {
    for (const auto& stream : streams()) {
        if (!stream->open) continue;
        flush_buffer(*stream);
        machine().dos().close(stream->handle);
        // The program may still hold the pointer; any further use fails instead of touching
        // a handle that is no longer its own.
        stream->open = false;
    }
}

}  // namespace pc::crt
