#pragma once
// Where tarvos writes. Results (output paths, hints, help) go to stdout and nothing else does:
// CipherCore's own console lines are sent to /dev/null so scripts can read stdout as it is.
// Messages go to stderr, one line each, starting with "tarvos: ".
//
// CipherCore writes to the process's stdout itself: "FileSize:<n> bytes." as an encryption starts
// (n truncated to 32 bits, kept for the Windows suite's callers that parse it; see FileSizeLine in
// ciphercore/src/file_operations.h), "error code = <n>" when a decryption's data phase ends in an
// unexpected error, and a line for a bad hexadecimal digit. ReserveStdoutForResults is the one way
// a front end keeps these out of its output; nothing filters or works around them per command.

#include <string_view>

namespace tarvos::cli {

// Keeps the real stdout for results and points file descriptor 1 at /dev/null. Called once, first
// thing in main.
void ReserveStdoutForResults();

// Writes one line to the real stdout.
void PrintResult(std::string_view line);
// Writes text to the real stdout as it is.
void PrintResultText(std::string_view text);
// Writes "tarvos: <message>" to stderr.
void PrintMessage(std::string_view message);

}  // namespace tarvos::cli
