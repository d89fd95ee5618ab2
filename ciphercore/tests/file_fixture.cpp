/*
 * Implements the FileFixture helpers over its machine root. Sources are written through the host
 * path of the work folder, while the encrypt and decrypt exports get the Windows-style paths that
 * Win builds. Decrypt sends its output to the work folder's out subfolder unless another folder is
 * given. It gathers the status, the output path and the slot flag into one Decrypted value.
 */
#include "file_fixture.h"

#include <algorithm>

namespace tarvos::ciphercore::test {

// Names are sorted because directory order is unspecified, so tests can compare listings with
// fixed vectors.
std::vector<std::string> FolderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path FileFixture::WriteSource(const std::string& name,
                                               const std::string& bytes) const {
    tarvos::testing::WriteFileBytes(Host(name), bytes);
    return Host(name);
}

uint32_t FileFixture::Encrypt(const std::string& source, const std::string& destination,
                              const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                              const char16_t* hint, ZUZA_ProgressFn progress) const {
    // The key length passed is the size of first, so second must be at least that long. Flag 0 and
    // a null stub path ask for a plain encrypted file.
    return ZUZA_DualPasswordFileEncryptW(Win(source).c_str(), hint, Win(destination).c_str(),
                                         first.data(), second.data(), int32_t(first.size()), 0,
                                         progress, nullptr);
}

FileFixture::Decrypted FileFixture::Decrypt(const std::string& source,
                                            const std::vector<uint8_t>& key,
                                            const std::vector<uint8_t>& secondSlotKey,
                                            const std::u16string& folder,
                                            ZUZA_ProgressFn progress) const {
    Decrypted result;
    // Zeroed, so a call that writes no path leaves outputPath empty.
    char16_t output[260] = {};
    const std::u16string into = folder.empty() ? root_.workWin() + u"\\out" : folder;
    // The host out folder is created even when another folder is given.
    std::filesystem::create_directories(root_.work() / "out");
    // An empty second-slot key goes to the export as null with length 0.
    result.status = ZUZA_DualPasswordFileDecryptW(
        Win(source).c_str(), into.c_str(), key.data(),
        secondSlotKey.empty() ? nullptr : secondSlotKey.data(), int32_t(secondSlotKey.size()),
        output, &result.usedSecondSlot, progress);
    result.outputPath = output;
    return result;
}

}  // namespace tarvos::ciphercore::test
