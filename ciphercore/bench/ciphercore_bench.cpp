// ciphercore_bench SOURCE WORK_DIR [--key-length N] [--rounds N]
//
// Encrypts SOURCE into WORK_DIR with ZUZA_DualPasswordFileEncryptW and decrypts it again with
// ZUZA_DualPasswordFileDecryptW, N rounds, and prints as name=value lines: the size, the best
// encryption and decryption times, and the process's peak resident set. The decrypted file is
// compared with the source (outside the timing); the outputs are removed afterwards.

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    fs::path source;
    fs::path workFolder;
    int32_t keyLength = 32;
    int rounds = 1;
};

// Accepts only text that from_chars consumes entirely and that is above zero: "3" gives 3, while
// "3x", "0", "-1" or a value beyond int throw, for example "bad --rounds: 0".
int ParseCount(std::string_view text, std::string_view what) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        throw std::invalid_argument("bad " + std::string(what) + ": " + std::string(text));
    }
    return value;
}

// A flag takes the next argument only when one exists, so a trailing "--rounds" is kept as a
// positional and then fails the count of two. Flags may come before, between or after SOURCE and
// WORK_DIR. Both paths are made absolute against the current directory.
Options ParseOptions(int argc, char** argv) {
    Options options;
    std::vector<std::string_view> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if ((argument == "--key-length" || argument == "--rounds") && i + 1 < argc) {
            const int value = ParseCount(argv[++i], argument);
            if (argument == "--key-length") {
                options.keyLength = value;
            } else {
                options.rounds = value;
            }
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        throw std::invalid_argument(
            "usage: ciphercore_bench SOURCE WORK_DIR [--key-length N] [--rounds N]");
    }
    options.source = fs::absolute(positional[0]);
    options.workFolder = fs::absolute(positional[1]);
    return options;
}

// CipherCore takes absolute host paths as they are.
std::u16string Wide(const fs::path& path) {
    return tarvos::platform::Utf8ToWide(path.string());
}

// A deleter that hands the key block back to ZUZA_FreeMemory, as CipherCore requires for the
// blocks it returns, however Run exits.
struct FreeBlock {
    void operator()(uint8_t* block) const { ZUZA_FreeMemory(block); }
};
using KeyBlock = std::unique_ptr<uint8_t, FreeBlock>;

KeyBlock PasswordKey(int32_t keyLength) {
    std::u16string password = u"benchmark password";
    password.push_back(u'\0');  // CipherCore writes a terminator after the password
    uint32_t status = ZUZA_OK;
    KeyBlock key(
        ZUZA_PasswordTranscodeW(password.data(), int32_t(password.size() - 1), keyLength, &status));
    // A null block and a non-OK status both count as failure; the exception reaches main, which
    // exits with 2.
    if (!key || status != ZUZA_OK) {
        throw std::runtime_error("ZUZA_PasswordTranscodeW failed with status " +
                                 std::to_string(status));
    }
    return key;
}

// The callback the front ends pass: it costs a call per percent.
int32_t IgnoreProgress(int32_t) {
    return 0;
}

void RemoveFile(const fs::path& path) {
    std::error_code error;
    // Adds owner write first so a read-only output left by an earlier run can still be removed.
    // Errors are ignored, so a missing file is fine.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
    fs::remove(path, error);
}

// Reads both files in 1 MiB steps until either stream fails, and stops early on any differing
// count or byte. For two equal 1.5 MiB files, the second read gets 0.5 MiB on both sides and sets
// eof on both, giving true. A file that cannot be opened is never at eof, so the result is false.
bool SameContents(const fs::path& a, const fs::path& b) {
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> leftChunk(1 << 20);
    std::vector<char> rightChunk(1 << 20);
    while (left && right) {
        left.read(leftChunk.data(), std::streamsize(leftChunk.size()));
        right.read(rightChunk.data(), std::streamsize(rightChunk.size()));
        if (left.gcount() != right.gcount() ||
            !std::equal(leftChunk.begin(), leftChunk.begin() + left.gcount(), rightChunk.begin())) {
            return false;
        }
    }
    return left.eof() && right.eof();
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// On Linux ru_maxrss is in kilobytes and covers the whole process up to this call.
long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Run(const Options& options) {
    // The round trip expects decryption to write the file under its own name in
    // WORK_DIR/decrypted; SameContents reads that path, not outputPath. Leftovers from an earlier
    // run are cleared first.
    const fs::path encrypted = options.workFolder / (options.source.filename().string() + ".trv");
    const fs::path outputFolder = options.workFolder / "decrypted";
    const fs::path decrypted = outputFolder / options.source.filename();
    fs::create_directories(outputFolder);
    RemoveFile(encrypted);
    RemoveFile(decrypted);

    // Derived once, outside the timing, and passed as both the first and the second key.
    const KeyBlock key = PasswordKey(options.keyLength);
    const std::u16string source = Wide(options.source);
    const std::u16string destination = Wide(encrypted);
    const std::u16string folder = Wide(outputFolder);

    double bestEncrypt = std::numeric_limits<double>::infinity();
    double bestDecrypt = std::numeric_limits<double>::infinity();
    bool identical = true;
    for (int round = 0; round < options.rounds; ++round) {
        auto start = Clock::now();
        uint32_t status =
            ZUZA_DualPasswordFileEncryptW(source.c_str(), nullptr, destination.c_str(), key.get(),
                                          key.get(), options.keyLength, 0, IgnoreProgress, nullptr);
        bestEncrypt = std::min(bestEncrypt, SecondsSince(start));
        if (status != ZUZA_OK) {
            std::fprintf(stderr, "encryption failed with status %u\n", status);
            return 1;
        }

        // Larger than the 260 units the header asks for; its contents are never read.
        std::array<char16_t, 520> outputPath{};
        uint8_t usedSecondSlot = 0;
        start = Clock::now();
        status = ZUZA_DualPasswordFileDecryptW(destination.c_str(), folder.c_str(), key.get(),
                                               key.get(), options.keyLength, outputPath.data(),
                                               &usedSecondSlot, IgnoreProgress);
        bestDecrypt = std::min(bestDecrypt, SecondsSince(start));
        if (status != ZUZA_OK) {
            std::fprintf(stderr, "decryption failed with status %u\n", status);
            return 1;
        }
        // Only the last round is compared, outside the timed calls and before its files are
        // removed; earlier rounds leave identical at true.
        if (round + 1 == options.rounds) identical = SameContents(options.source, decrypted);
        // Removing both files each round means every encryption starts without a destination file
        // and every decryption without the previous round's output.
        RemoveFile(encrypted);
        RemoveFile(decrypted);
    }

    std::printf("bytes=%llu\n", static_cast<unsigned long long>(fs::file_size(options.source)));
    std::printf("key_length=%d\n", options.keyLength);
    std::printf("rounds=%d\n", options.rounds);
    std::printf("encrypt_seconds=%.6f\n", bestEncrypt);
    std::printf("decrypt_seconds=%.6f\n", bestDecrypt);
    std::printf("max_rss_kib=%ld\n", PeakResidentKiB());
    std::printf("round_trip_identical=%s\n", identical ? "yes" : "no");
    // Exit codes: 0 for an identical round trip, 1 for a CipherCore failure or a mismatch, and 2
    // from main for any exception (bad arguments, filesystem errors, key derivation).
    return identical ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(ParseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ciphercore_bench: %s\n", e.what());
        return 2;
    }
}
