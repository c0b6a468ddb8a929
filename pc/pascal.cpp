#include "pc/pascal.h"

#include <string>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/process.h"

namespace pc::pascal {

namespace {

State& state() { return machine().process().pascal; }
Console& console() { return state().console; }

[[maybe_unused]] const bool winds_up_with_its_process = [] {
    on_every_machine([](Machine& machine) {
        machine.on_process_exit([](Machine& ending) {
            const MachineScope on(ending);
            flush_files();
        });
    });
    return true;
}();

Memory& memory() { return machine().memory; }

std::uint16_t cell(int column, int row) {
    return static_cast<std::uint16_t>((row * console().columns + column) * 2);
}

// The window is the whole screen, as the BIOS data area gives it after the last mode set.
void full_window() {
    const std::uint16_t columns = memory().peekw(bios_data_segment, bios::bda_columns);
    console().columns = columns == 0 ? 80 : columns;
    console().left = 0;
    console().top = 0;
    console().right = console().columns - 1;
    console().bottom = memory().peekb(bios_data_segment, bios::bda_rows_less_1);
}

void started() {
    if (!console().started) start();
}

void cursor(int& column, int& row) {
    std::uint8_t x = 0, y = 0, shape_start = 0, shape_end = 0;
    bios::get_cursor_position(0, x, y, shape_start, shape_end);
    column = x;
    row = y;
}

void place_cursor(int column, int row) {
    bios::set_cursor_position(0, static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

void beep() {
    if (machine().monitor() != nullptr) machine().monitor()->beep();
}

void poke_cell(int column, int row, std::uint8_t character) {
    memory().pokeb(text_segment, cell(column, row), character);
    memory().pokeb(text_segment, static_cast<std::uint16_t>(cell(column, row) + 1), console().text_attr);
}

// Takes the previous cell back, onto the end of the row above at the window's left edge so
// that a line which wrapped is erased on both rows.
void erase_back() {
    int column = 0, row = 0;
    cursor(column, row);
    if (column > console().left) {
        --column;
    } else if (row > console().top) {
        --row;
        column = console().right;
    }
    poke_cell(column, row, ' ');
    place_cursor(column, row);
}

}  // namespace

void start() {
    console() = Console{};
    console().started = true;
    full_window();
    int column = 0, row = 0;
    cursor(column, row);
    console().norm_attr = memory().peekb(text_segment, static_cast<std::uint16_t>(cell(column, row) + 1));
    console().text_attr = console().norm_attr;
}

void GotoXY(int x, int y) {
    started();
    const int column = console().left + x - 1;
    const int row = console().top + y - 1;
    // Outside the window the call does nothing, as the unit has it.
    if (x < 1 || y < 1 || column > console().right || row > console().bottom) return;
    place_cursor(column, row);
}

int WhereX() {
    started();
    int column = 0, row = 0;
    cursor(column, row);
    return column - console().left + 1;
}

int WhereY() {
    started();
    int column = 0, row = 0;
    cursor(column, row);
    return row - console().top + 1;
}

void TextColor(std::uint8_t colour) {
    started();
    console().text_attr = static_cast<std::uint8_t>((console().text_attr & 0x70) | (colour & 0x8F));
}

void TextBackground(std::uint8_t colour) {
    started();
    console().text_attr = static_cast<std::uint8_t>((console().text_attr & 0x8F) | ((colour & 0x07) << 4));
}

std::uint8_t TextAttr() {
    started();
    return console().text_attr;
}

void SetTextAttr(std::uint8_t attribute) {
    started();
    console().text_attr = attribute;
}

void NormVideo() {
    started();
    console().text_attr = console().norm_attr;
}

void ClrScr() {
    started();
    bios::scroll_up(0, console().text_attr, static_cast<std::uint8_t>(console().top),
                    static_cast<std::uint8_t>(console().left), static_cast<std::uint8_t>(console().bottom),
                    static_cast<std::uint8_t>(console().right));
    place_cursor(console().left, console().top);
}

void TextMode(int mode) {
    started();
    bios::set_video_mode(static_cast<std::uint8_t>(mode & 0xFF));
    if ((mode & 0x100) != 0) bios::load_8x8_font();
    console().text_attr = console().norm_attr;
    full_window();
}

void Write(std::string_view text) {
    started();
    int column = 0, row = 0;
    cursor(column, row);
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        switch (c) {
            case 0x07:
                beep();
                break;
            case 0x08:
                if (column > console().left) --column;
                break;
            case 0x0A:
                ++row;
                break;
            case 0x0D:
                column = console().left;
                break;
            default:
                poke_cell(column, row, c);
                if (++column > console().right) {
                    column = console().left;
                    ++row;
                }
        }
        if (row > console().bottom) {
            bios::scroll_up(1, console().text_attr, static_cast<std::uint8_t>(console().top),
                            static_cast<std::uint8_t>(console().left),
                            static_cast<std::uint8_t>(console().bottom),
                            static_cast<std::uint8_t>(console().right));
            row = console().bottom;
        }
    }
    place_cursor(column, row);
}

void WriteLn(std::string_view text) {
    Write(text);
    Write("\r\n");
}

void WriteChar(char character) { Write(std::string_view(&character, 1)); }

std::string ReadLn() {
    started();
    console().pending_scan = -1;
    std::string line;
    for (;;) {
        const Keystroke key = bios::read_key();
        const std::uint8_t c = key.character;
        if (c == '\r') break;
        if (c == '\b') {
            if (!line.empty()) {
                line.pop_back();
                erase_back();
            }
        } else if (c == 0x1B) {
            while (!line.empty()) {
                line.pop_back();
                erase_back();
            }
        } else if (c >= 0x20) {
            if (line.size() >= readln_limit) {
                beep();
                continue;
            }
            line.push_back(static_cast<char>(c));
            WriteChar(static_cast<char>(c));
        }
    }
    Write("\r\n");
    return line;
}

char ReadKey() {
    started();
    if (console().pending_scan >= 0) {
        const auto scan = static_cast<char>(console().pending_scan);
        console().pending_scan = -1;
        return scan;
    }
    const Keystroke key = bios::read_key();
    if (key.character == 0) console().pending_scan = key.scan;
    return static_cast<char>(key.character);
}

bool KeyPressed() {
    started();
    if (console().pending_scan >= 0) return true;
    Keystroke key;
    return bios::test_key(key);
}

void Delay(unsigned milliseconds) { machine().clock.advance(nanoseconds{milliseconds} * 1'000'000); }

void SetExitProc(void (*procedure)()) { machine().process().exit_procedure = procedure; }

bool ErrorAddr() { return machine().process().ended_by_error; }

void Halt(int code) { terminate(code); }

// Text files.

namespace {
constexpr std::size_t text_buffer_size = 128;
constexpr char ctrl_z = 0x1A;
}  // namespace

struct TextFiles {
    static void link(TextFile& file) {
        TextFile*& first_open = state().first_open;
        file.previous_ = nullptr;
        file.next_ = first_open;
        if (first_open != nullptr) first_open->previous_ = &file;
        first_open = &file;
        file.chain_ = &first_open;
    }
    // From whichever process's chain the file is in: a file may outlive the program that
    // opened it, and is let go of when that program ends.
    static void unlink(TextFile& file) {
        if (file.chain_ == nullptr) return;
        if (file.previous_ != nullptr) file.previous_->next_ = file.next_;
        if (file.next_ != nullptr) file.next_->previous_ = file.previous_;
        if (*file.chain_ == &file) *file.chain_ = file.next_;
        file.next_ = nullptr;
        file.previous_ = nullptr;
        file.chain_ = nullptr;
    }
    static bool is_open(const TextFile& file) {
        return file.state_ == TextFile::State::input || file.state_ == TextFile::State::output;
    }

    [[noreturn]] static void fail(const TextFile& file, int code) {
        const std::string name = file.name_.empty() ? std::string("standard output") : file.name_;
        runtime_error(code, std::string(error_text(code)) + " (" + name + ")");
    }

    static void check(TextFile& file, TextFile::State wanted) {
        if (file.state_ == wanted) return;
        if (!is_open(file)) fail(file, 103);
        fail(file, wanted == TextFile::State::input ? 104 : 105);
    }

    // Writes the buffer out; the part the disk did not take is dropped with the error.
    static int flush(TextFile& file) {
        if (file.buffer_.empty()) return dos_error::none;
        const std::string data = std::move(file.buffer_);
        file.buffer_.clear();
        const DosResult written = machine().dos().write(
            file.handle_,
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        if (!written.ok()) return written.error;
        if (written.value < data.size()) return 101;
        return dos_error::none;
    }

    static void open(TextFile& file, TextFile::State state, bool create, bool append) {
        if (file.state_ == TextFile::State::unassigned) fail(file, 102);
        if (is_open(file)) Close(file);
        file.buffer_.clear();
        file.at_end_ = false;
        Dos& dos = machine().dos();
        if (file.name_.empty()) {
            file.handle_ = state == TextFile::State::input ? stdin_handle : stdout_handle;
        } else {
            const DosResult opened =
                create ? dos.create(file.name_)
                       : dos.open(file.name_, append ? OpenMode::read_write : OpenMode::read);
            if (!opened.ok()) fail(file, opened.error);
            file.handle_ = static_cast<std::uint16_t>(opened.value);
        }
        file.device_ = dos.is_device(file.handle_);
        file.state_ = state;
        link(file);
        if (append && !file.device_) seek_to_end(file);
    }

    // Append writes over a Ctrl+Z that ends the file's last 128 bytes, as the run-time does.
    static void seek_to_end(TextFile& file) {
        Dos& dos = machine().dos();
        const DosResult size = dos.seek(file.handle_, 0, SeekFrom::end);
        if (!size.ok()) fail(file, size.error);
        const std::uint32_t tail = size.value < text_buffer_size ? size.value : text_buffer_size;
        std::string last(tail, '\0');
        DosResult moved =
            dos.seek(file.handle_, static_cast<std::int32_t>(size.value - tail), SeekFrom::start);
        if (!moved.ok()) fail(file, moved.error);
        const DosResult got = dos.read(
            file.handle_, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(last.data()), last.size()));
        if (!got.ok()) fail(file, got.error);
        const std::size_t mark = last.find(ctrl_z);
        if (mark == std::string::npos) return;
        moved = dos.seek(file.handle_, static_cast<std::int32_t>(size.value - tail + mark), SeekFrom::start);
        if (!moved.ok()) fail(file, moved.error);
        const DosResult cut = dos.write(file.handle_, {});
        if (!cut.ok()) fail(file, cut.error);
    }

    // Input: more bytes into the buffer; false at the end of the file.
    static bool fill(TextFile& file) {
        if (file.at_end_) return false;
        std::string chunk(text_buffer_size, '\0');
        const DosResult got = machine().dos().read(
            file.handle_,
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(chunk.data()), chunk.size()));
        if (!got.ok()) fail(file, got.error);
        if (got.value == 0) {
            file.at_end_ = true;
            return false;
        }
        file.buffer_.append(chunk, 0, got.value);
        return true;
    }
};

TextFile::~TextFile() { TextFiles::unlink(*this); }

State::~State() {
    while (first_open != nullptr) TextFiles::unlink(*first_open);
}

void Assign(TextFile& file, std::string_view name) {
    if (TextFiles::is_open(file)) TextFiles::unlink(file);
    file.name_ = std::string(name);
    file.state_ = TextFile::State::closed;
    file.buffer_.clear();
}

void Rewrite(TextFile& file) { TextFiles::open(file, TextFile::State::output, true, false); }

void Append(TextFile& file) { TextFiles::open(file, TextFile::State::output, false, true); }

void Reset(TextFile& file) { TextFiles::open(file, TextFile::State::input, false, false); }

void Write(TextFile& file, std::string_view text) {
    TextFiles::check(file, TextFile::State::output);
    for (const char c : text) {
        file.buffer_ += c;
        if (file.buffer_.size() >= text_buffer_size) {
            const int error = TextFiles::flush(file);
            if (error != dos_error::none) TextFiles::fail(file, error);
        }
    }
    if (file.device_) {
        const int error = TextFiles::flush(file);
        if (error != dos_error::none) TextFiles::fail(file, error);
    }
}

void WriteLn(TextFile& file, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    Write(file, line);
}

std::string ReadLn(TextFile& file) {
    TextFiles::check(file, TextFile::State::input);
    std::string line;
    for (;;) {
        if (file.buffer_.empty() && !TextFiles::fill(file)) return line;
        const std::size_t stop = file.buffer_.find_first_of(std::string_view("\r\n\x1A", 3));
        if (stop == std::string::npos) {
            line += file.buffer_;
            file.buffer_.clear();
            continue;
        }
        line.append(file.buffer_, 0, stop);
        file.buffer_.erase(0, stop);
        if (file.buffer_.front() == ctrl_z) return line;
        // Past the line end: CR, then an LF that may wait in the next piece of the file.
        if (file.buffer_.front() == '\r') {
            file.buffer_.erase(0, 1);
            if (file.buffer_.empty()) TextFiles::fill(file);
        }
        if (!file.buffer_.empty() && file.buffer_.front() == '\n') file.buffer_.erase(0, 1);
        return line;
    }
}

bool Eof(TextFile& file) {
    TextFiles::check(file, TextFile::State::input);
    if (file.buffer_.empty() && !TextFiles::fill(file)) return true;
    return file.buffer_.front() == ctrl_z;
}

void Close(TextFile& file) {
    if (!TextFiles::is_open(file)) TextFiles::fail(file, 103);
    const bool output = file.state_ == TextFile::State::output;
    TextFiles::unlink(file);
    file.state_ = TextFile::State::closed;
    const int error = output ? TextFiles::flush(file) : dos_error::none;
    file.buffer_.clear();
    if (error != dos_error::none) TextFiles::fail(file, error);
    // The standard handles stay open for the rest of the program.
    if (file.handle_ > 4) {
        const DosResult closed = machine().dos().close(file.handle_);
        if (!closed.ok()) TextFiles::fail(file, closed.error);
    }
}

void flush_files() {
    while (state().first_open != nullptr) {
        TextFile& file = *state().first_open;
        if (file.state_ == TextFile::State::output) TextFiles::flush(file);
        file.buffer_.clear();
        file.state_ = TextFile::State::closed;
        TextFiles::unlink(file);
    }
}

}  // namespace pc::pascal
