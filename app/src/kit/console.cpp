#include "kit/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <utility>

namespace corvanel::win {

namespace {

ConsoleSeams& seams() {
  static ConsoleSeams current;
  return current;
}

std::FILE* file_of(StandardStream stream) {
  return stream == StandardStream::Error ? stderr : stdout;
}

UINT console_code_page(StandardStream stream) {
  // The C runtime's handle: a GUI program's reopened stream is not the process's standard handle.
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_of(stream))));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return 0;
  return GetConsoleOutputCP();
}

// The C runtime would turn each line feed into CR LF.
void write_bytes(StandardStream stream, std::string_view bytes) {
  std::FILE* file = file_of(stream);
  std::fflush(file);
  _setmode(_fileno(file), _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
}

}  // namespace

ConsoleSeams set_console_seams(ConsoleSeams replacement) {
  return std::exchange(seams(), std::move(replacement));
}

void print_utf8(StandardStream stream, std::string_view bytes) {
  auto code_page = seams().code_page;
  if (!code_page) code_page = console_code_page;
  auto set_code_page = seams().set_code_page;
  if (!set_code_page) set_code_page = [](UINT page) { (void)SetConsoleOutputCP(page); };
  auto write = seams().write;
  if (!write) write = write_bytes;
  // Otherwise a console shows each byte of an em dash or an accented letter as a character of its
  // own.
  UINT before = code_page(stream);
  bool switched = before != 0 && before != CP_UTF8;
  if (switched) set_code_page(CP_UTF8);
  write(stream, bytes);
  if (switched) set_code_page(before);
}

}  // namespace corvanel::win
