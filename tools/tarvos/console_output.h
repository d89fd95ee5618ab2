#pragma once
// Where tarvos writes. Results (output paths, hints, help) go to stdout and nothing else does:
// CipherCore's own console chatter is sent to /dev/null so scripts can read stdout as it is.
// Messages go to stderr, one line each, starting with "tarvos: ".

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
