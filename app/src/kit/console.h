// Printing the program's UTF-8 texts to standard output or standard error so that a console shows
// them as written: a console whose code page is another shows each byte of a non-ASCII letter as a
// character of its own.
//
// UI thread only: the seams are set before a print and read while it runs.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

namespace corvanel::win {

enum class StandardStream { Output, Error };

// What printing reaches outside itself; tests replace it. An empty member means the real one.
struct ConsoleSeams {
  // The console code page of the stream, 0 when the stream is no console (a file, a pipe).
  std::function<UINT(StandardStream)> code_page;
  std::function<void(UINT code_page)> set_code_page;
  std::function<void(StandardStream, std::string_view bytes)> write;
};
// Returns the seams in force before; tests put theirs back.
ConsoleSeams set_console_seams(ConsoleSeams seams);

// Writes the bytes as they are (no CR before LF); on a console whose code page is not UTF-8 that
// page is UTF-8 while they are written, and put back after.
void print_utf8(StandardStream stream, std::string_view bytes);

}  // namespace corvanel::win
