#pragma once
// The super-password use log: "log\SPWUseRecord.log" in the installation folder, ANSI text, one
// record a line ("u" for a use or "c" for a change, then "HH:mm:ss, yyyy/MM/dd"), at most 500.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tarvos::hostenv {

inline constexpr size_t kMaxSpwRecords = 500;

// "u14:03:27, 2009/05/18" for a use (kind 'u') at that local time.
std::string SpwRecord(char kind, const std::tm& localTime);

// The records of a log file's text: lines without their line breaks, empty ones skipped, each cut
// to 99 characters, at most 500.
std::vector<std::string> SpwRecordsOf(const std::string& content);
// Adds a record; with 500 records the oldest of the same kind goes (else the oldest of all).
void AddSpwRecord(std::vector<std::string>& records, const std::string& record);

// The exports' answers: 0 on success, 1 on failure, or the status of reading the installation
// folder.
int32_t WriteSpwRecord(int32_t kind);
int32_t LastSpwTimes(char* lastUse, char* lastChange);

}  // namespace tarvos::hostenv
