#pragma once
// The fault report: when the process dies of a fatal signal (an invalid memory access, a bus error,
// an arithmetic fault, an illegal instruction, an abort) or of an uncaught exception, one line is
// appended to a log file (made with mode 0600, never through a symbolic link):
//   "<yyyy-mm-dd hh:mm:ss> UTC <program> pid <pid>: crashed: <cause>\r\n"
// and the process then ends as it would have. Only the first fault of a process is reported.

#include <filesystem>

namespace tarvos::platform {

// Installs the handlers (on an alternate stack, so that a stack overflow is reported too); a later
// call changes the file. An empty path installs them without writing anything.
void InstallFaultReport(const std::filesystem::path& logFile);

}  // namespace tarvos::platform
