// Making, validating and reading Coffer images.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "coffer_fixture.h"
#include "platform/win_error.h"
#include "vdiskutil/vdiskutil.h"

namespace tarvos::vdisk::test {
namespace {

// 1 << 20 is 1048576, widened to uint64_t. So 220 * kMiB is 230686720 bytes.
constexpr uint64_t kMiB = 1 << 20;

using ImageTest = CofferTest;

TEST_F(ImageTest, ANewImageIsPreallocatedAndOpensWithItsKeyAlone) {
    CreateImage("my.vmdf", 220);
    struct stat info {};
    ASSERT_EQ(::stat(ImageHost("my.vmdf").c_str(), &info), 0);
    EXPECT_EQ(uint64_t(info.st_size), 220 * kMiB);
    // st_blocks counts 512-byte units. Blocks times 512 reaching the full size shows the file is
    // allocated rather than sparse.
    EXPECT_GE(uint64_t(info.st_blocks) * 512, 220 * kMiB);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Request 2 fills this buffer, and its first 8 bytes hold the disk size.
    std::vector<uint8_t> header(2256);
    uint32_t value = 0;
    ASSERT_EQ(VIZUV_ReadDiskFileHeader(ImagePath("my.vmdf").c_str(), 2, header.data(), &value), 0);
    uint64_t size = 0;
    // memcpy reads those bytes as a uint64_t without aliasing the byte buffer.
    std::memcpy(&size, header.data(), sizeof size);
    EXPECT_EQ(size, 220 * kMiB);
    uint32_t version = 0;
    value = 16;
    ASSERT_EQ(VIZUV_ReadDiskFileHeader(ImagePath("my.vmdf").c_str(), 3, &version, &value), 0);
    EXPECT_EQ(version, 1u);

    EXPECT_EQ(VIZUV_ValidateDiskFile(ImagePath("my.vmdf").c_str(), kKey.data(), 16), 0);
    // The wrong key must be refused with 86.
    EXPECT_EQ(VIZUV_ValidateDiskFile(ImagePath("my.vmdf").c_str(), kWrongKey.data(), 16), 86);
    // An existing file is never overwritten.
    EXPECT_EQ(VIZUV_CreateDiskFile(ImagePath("my.vmdf").c_str(), 20, kKey.data(), 16),
              int32_t(platform::kErrorFileExists));
    // The refused create left the image intact, so it still validates with its key.
    EXPECT_EQ(VIZUV_ValidateDiskFile(ImagePath("my.vmdf").c_str(), kKey.data(), 16), 0);
}

TEST_F(ImageTest, BadArgumentsAndMissingOrForeignFilesAreRefused) {
    const std::string missing = ImagePath("none.vmdf");
    const std::string foreign = ImagePath("foreign.vmdf");
    // This file exists but is only 8192 'x' bytes, with no image header.
    testing::WriteFileBytes(ImageHost("foreign.vmdf"), std::string(8192, 'x'));
    uint32_t word = 0;
    uint32_t value = 16;
    struct Case {
        const char* what;
        int32_t result;
        int32_t expected;
    };
    // The calls run as the vector is built, in the order listed. No refused create may leave
    // none.vmdf behind.
    const std::vector<Case> cases = {
        {"create, short key", VIZUV_CreateDiskFile(missing.c_str(), 20, kKey.data(), 8), 87},
        {"create, no key", VIZUV_CreateDiskFile(missing.c_str(), 20, nullptr, 16), 87},
        {"create, no path", VIZUV_CreateDiskFile(nullptr, 20, kKey.data(), 16), 87},
        {"create, too small", VIZUV_CreateDiskFile(missing.c_str(), 1, kKey.data(), 16), 87},
        {"validate, missing", VIZUV_ValidateDiskFile(missing.c_str(), kKey.data(), 16), 2},
        {"validate, foreign", VIZUV_ValidateDiskFile(foreign.c_str(), kKey.data(), 16), 1393},
        {"header, missing", VIZUV_ReadDiskFileHeader(missing.c_str(), 3, &word, &value), 2},
        {"header, foreign", VIZUV_ReadDiskFileHeader(foreign.c_str(), 3, &word, &value), 1393},
        {"header, unknown request", VIZUV_ReadDiskFileHeader(foreign.c_str(), 7, &word, &value),
         87},
        {"mount, wrong disk", VIZUV_DiskMount(2, foreign.c_str(), kKey.data(), 16, "Coffer"), 87},
        {"mount, foreign", VIZUV_DiskMount(0, foreign.c_str(), kKey.data(), 16, "Coffer"), 1393},
        {"mount, missing", VIZUV_DiskMount(0, missing.c_str(), kKey.data(), 16, "Coffer"), 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(ImageHost("none.vmdf")));
}

}  // namespace
}  // namespace tarvos::vdisk::test
