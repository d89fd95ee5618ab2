#pragma once
// Starting programs and waiting for them, and finding the suite's own processes.

#include <cstdint>
#include <string_view>

namespace tarvos::hostenv {

// Runs a program (a Windows path in the ANSI code page) with the argument text as its one argument
// (none when null or empty) and waits; its exit code, 0 when it could not be started.
uint32_t RunAndWait(const char* program, const char* arguments) noexcept;

// Opens a file the way the shell's "open" verb does: a program is started, anything else is handed
// to the desktop's handler. Waits for it (pumping the thread's messages when asked); false when it
// could not be started.
bool OpenAndWait(const char* file, const char* parameters, bool pumpMessages) noexcept;

// Whether a process with that image name runs (ignoring case). Throws the mapped status when the
// processes cannot be listed.
bool IsImageRunning(std::u16string_view imageName);

// Whether a process runs whose image name occurs in the text made of the chosen suite programs'
// names (bits of `flags`).
bool AreSuiteProgramsRunning(uint32_t flags);

}  // namespace tarvos::hostenv
