// corvanel.exe: hands the command line, as the system holds it in UTF-16, to the entry.
#include <windows.h>

#include "shell/entry.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return corvanel::shell::run_program(GetCommandLineW());
}
