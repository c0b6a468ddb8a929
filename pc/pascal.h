// The Pascal run-time's console, as its Crt unit gives it: direct video writes at the cursor in
// TextAttr inside the full-screen window, with scrolling; line input with editing.
// Columns and rows count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::pascal {

inline constexpr std::size_t readln_limit = 126;

class TextFile;

// The unit's console variables.
struct Console {
    bool started = false;
    std::uint8_t norm_attr = 0x07;  // the colour the screen had under the cursor at start-up
    std::uint8_t text_attr = 0x07;
    int pending_scan = -1;  // second half of an extended key for ReadKey
    int left = 0, top = 0, right = 79, bottom = 24;
    int columns = 80;
};

// The unit's state, one per process: each program that uses the unit has its own console and
// its own chain of open text files. Files still in the chain when it goes are let go of.
struct State {
    Console console;
    TextFile* first_open = nullptr;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();
};

// The unit's start-up: TextAttr from the cell under the cursor, the window the whole screen.
// A Pascal program calls it first, before it draws anything; the console starts itself on
// first use otherwise.
void start();

void GotoXY(int x, int y);
int WhereX();
int WhereY();
void TextColor(std::uint8_t colour);       // low nibble and the blink bit 80h, as Crt does
void TextBackground(std::uint8_t colour);  // 0-7
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attribute);
void NormVideo();  // TextAttr back to the colour under the cursor at start-up
void ClrScr();
void TextMode(int mode);  // 3 = CO80; adding 256 (Font8x8) gives 50 rows

void Write(std::string_view text);
void WriteLn(std::string_view text = {});
void WriteChar(char character);

// Reads a line with the unit's editing (Backspace or Ctrl+H erases, Esc clears, Enter ends),
// echoing as typed in TextAttr; keys without a character are passed over. At most 126
// characters; a key beyond that beeps. The line break is echoed.
std::string ReadLn();
char ReadKey();
bool KeyPressed();
void Delay(unsigned milliseconds);

// System's ExitProc: a procedure of the program's, run once as it ends by Halt or by a run-time
// error, before the error report; ErrorAddr tells it whether a run-time error is the cause.
void SetExitProc(void (*procedure)());
bool ErrorAddr();
[[noreturn]] void Halt(int code);

// A text file with the run-time's I/O checking on: any failure stops the program with the
// run-time error report (the DOS error, or 101 when the disk takes less than it was given).
// An empty name is DOS's standard output (Rewrite, Append) or input (Reset). Output goes
// through a 128-byte buffer, written when full and at Close; on a device after every Write.
class TextFile {
public:
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

private:
    enum class State : std::uint8_t { unassigned, closed, input, output };
    friend void Assign(TextFile&, std::string_view);
    friend void Rewrite(TextFile&);
    friend void Append(TextFile&);
    friend void Reset(TextFile&);
    friend void Write(TextFile&, std::string_view);
    friend void WriteLn(TextFile&, std::string_view);
    friend std::string ReadLn(TextFile&);
    friend bool Eof(TextFile&);
    friend void Close(TextFile&);
    friend void flush_files();
    friend struct TextFiles;

    std::string name_;
    State state_ = State::unassigned;
    std::uint16_t handle_ = 0;
    bool device_ = false;
    std::string buffer_;        // output waiting, or input not yet taken
    bool at_end_ = false;       // input: DOS has nothing more
    TextFile* next_ = nullptr;  // the chain of open files, for flush_files
    TextFile* previous_ = nullptr;
    TextFile** chain_ = nullptr;  // the head of the chain it is in, while it is in one
};

void Assign(TextFile& file, std::string_view name);
void Rewrite(TextFile& file);  // creates, replacing a file of that name
void Append(TextFile& file);   // an existing file, written on from its end (or its Ctrl+Z)
void Reset(TextFile& file);
void Write(TextFile& file, std::string_view text);
void WriteLn(TextFile& file, std::string_view text = {});
std::string ReadLn(TextFile& file);
bool Eof(TextFile& file);
void Close(TextFile& file);

// Writes out what the open text files of the current process hold and lets go of them: the
// program has ended. Errors are not reported any more. DOS calls it as the process ends.
void flush_files();

}  // namespace pc::pascal
