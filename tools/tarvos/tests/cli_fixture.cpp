/*
 * Test helpers: repeatable sample bytes from a seed, sorted folder listings, an owner-write check
 * and the exact stdout expected for printed paths.
 */
#include "cli_fixture.h"

#include <algorithm>

namespace tarvos::cli::testing {

namespace fs = std::filesystem;

std::string SampleContent(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The seed is spread by a multiplication, then advanced by shift-and-xor steps, so the same
    // size and seed always give the same bytes.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Every fourth kilobyte stays zero, like the sparse parts of real files.
        if ((i / 1024) % 4 != 3) bytes[i] = char(state & 0xFF);
    }
    return bytes;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting lets tests compare exact lists.
    std::sort(names.begin(), names.end());
    return names;
}

bool IsReadOnly(const fs::path& path) {
    // Only the owner's write bit is looked at.
    return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

std::string Lines(const std::vector<fs::path>& paths) {
    std::string text;
    for (const auto& path : paths)
        text += path.string() + "\n";
    return text;
}

}  // namespace tarvos::cli::testing
