// Feeds arbitrary bytes, as a file, to every reader of encrypted-file records: decryption (plain
// and from a payload resource), key checks, hints, recognition and locks.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_operations.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvos::ciphercore;

// Per-process scratch space under /dev/shm, named by pid so that parallel fuzzing processes never
// share files. The output folder and its parent are created once.
struct Scratch {
    fs::path folder = fs::path("/dev/shm") / ("tarvos-fuzz-" + std::to_string(::getpid()));
    fs::path input = folder / "input.trv";
    fs::path output = folder / "out";
    std::u16string inputWide = tarvos::platform::Utf8ToWide(input.string());
    std::u16string outputWide = tarvos::platform::Utf8ToWide(output.string());
    Scratch() { fs::create_directories(output); }
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& s = TheScratch();
    {
        // Each input overwrites input.trv, and the stream closes at the end of this block so the
        // readers see every byte.
        std::ofstream out(s.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    static const uint8_t key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    const char16_t* path = s.inputWide.c_str();
    // Each reader in this loop runs on the file twice, once plainly and once as a payload
    // resource. Results are discarded, so only crashes and sanitizer reports count.
    for (bool fromResource : {false, true}) {
        char16_t outputPath[260] = {};
        uint8_t usedSecondSlot = 0;
        DecryptFile(DecryptRequest{path, s.outputWide.c_str(), key, key, 32, outputPath,
                                   &usedSecondSlot, nullptr, fromResource});
        int32_t matched = 0;
        CheckPassword(path, u"password", &matched, fromResource);
        CheckSecondSlotKey(path, key, &matched, fromResource);
        char16_t hint[520];
        ReadHint(path, hint, fromResource);
    }
    uint8_t isSelfDecrypting = 0;
    IsEncryptedFile(path);
    IsResourceSelfDecrypting(path, &isSelfDecrypting);
    IsAppendedSelfDecrypting(path);
    IsLockedFile(path);
    LockFile(path);
    // Clears decrypted outputs so they do not pile up across inputs; errors are ignored.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(s.output, ec))
        fs::remove(entry.path(), ec);
    return 0;
}
