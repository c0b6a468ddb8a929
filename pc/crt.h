// The C run-time's console and stream facilities, built on DOS and the BIOS.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pc::crt {

struct FILE;

// The run-time's state, one per process.
struct State {
    int pending_scan = -1;  // the scan code of an extended key whose 0 the last getch returned
    int last_stream_error = 0;
    std::vector<std::shared_ptr<FILE>> streams;
};

// Unechoed key read through DOS standard input: a key without a character gives 0 on this read
// and its scan code on the next.
int getch();
int kbhit();
void delay(unsigned milliseconds);

// Text to standard output through DOS ("\n" becomes CR LF), at the DOS cursor.
int printf(const char* format, ...);
int puts(const char* text);
void write_stdout(std::string_view text);

// A buffered stream on a DOS file, 512 bytes of buffer as the run-time gives it. Text mode
// turns "\n" into CR LF. Modes "r", "w", "a", each with "+" and "b" or "t".
FILE* fopen(const char* name, const char* mode);
int fputs(const char* text, FILE* stream);
int fputc(int character, FILE* stream);
int fprintf(FILE* stream, const char* format, ...);
int fflush(FILE* stream);
int fclose(FILE* stream);
int ferror(FILE* stream);
// The DOS error of the last failure on the stream; when null, of the last failed fopen or
// fclose (39, disk full, for data the disk had no room for).
int ferrno(FILE* stream);
// Flushes and closes every stream of the current process still open: the run-time's exit,
// whatever ended the program. DOS calls it as the process ends.
void close_all_streams();

}  // namespace pc::crt
