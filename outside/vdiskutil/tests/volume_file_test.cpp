// The server's volume over an image file, without FUSE: partial and whole-sector writes land
// where they belong and nothing plain reaches the file.

#include "volume_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/temp_machine_root.h"
#include "unique_fd.h"

namespace tarvos::vdisk {
namespace {

constexpr uint64_t kVolumeBytes = 16 * kSectorSize;

class VolumeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = machine_.work() / "image";
        image_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
        ASSERT_TRUE(image_.valid());
        ASSERT_EQ(::ftruncate(image_.get(), off_t(kImageHeaderBytes + kVolumeBytes)), 0);
        for (size_t i = 0; i < key_.size(); ++i)
            key_[i] = uint8_t(i * 7 + 1);
    }

    testing::TempMachineRoot machine_;
    std::filesystem::path path_;
    UniqueFd image_;
    std::array<uint8_t, kXtsKeySize> key_{};
};

// With a second descriptor opened O_DIRECT, whole sectors move between the disk and the server's
// aligned buffers directly; the results must be the same as through the page cache.
class VolumeFileShapesTest : public VolumeFileTest, public ::testing::WithParamInterface<bool> {
protected:
    int DirectFd() {
        if (!GetParam()) return -1;
        direct_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC));
        return direct_.valid() ? direct_.get() : -1;
    }

    UniqueFd direct_;
};

INSTANTIATE_TEST_SUITE_P(Io, VolumeFileShapesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Direct" : "Cached";
                         });

TEST_P(VolumeFileShapesTest, WritesOfAnyShapeReadBackAndStayEncrypted) {
    const int direct = DirectFd();
    if (GetParam() && direct < 0) GTEST_SKIP() << "the test folder's file system takes no O_DIRECT";
    VolumeFile volume(image_.get(), key_, direct);
    ASSERT_EQ(volume.size(), kVolumeBytes);
    std::vector<uint8_t> model(kVolumeBytes);
    {
        std::vector<uint8_t> plain(kVolumeBytes);
        ASSERT_EQ(volume.Read(plain, 0), long(kVolumeBytes));
        model = plain;
    }
    struct Write {
        uint64_t offset;
        size_t size;
    };
    // Whole sectors, a piece inside one sector, pieces across sector borders, and whole sectors
    // over sectors a partial write changed before.
    const std::vector<Write> writes = {{0, 2 * kSectorSize},
                                       {kSectorSize + 100, 50},
                                       {3 * kSectorSize - 10, 30},
                                       {5 * kSectorSize + 1, 3 * kSectorSize},
                                       {kVolumeBytes - 7, 7},
                                       {5 * kSectorSize, 2 * kSectorSize},
                                       {9 * kSectorSize, 7 * kSectorSize}};
    uint8_t fill = 0x41;
    for (const auto& w : writes) {
        const std::vector<uint8_t> data(w.size, fill);
        ASSERT_EQ(volume.Write(data, w.offset), long(w.size));
        std::copy(data.begin(), data.end(), model.begin() + long(w.offset));
        ++fill;
    }
    std::vector<uint8_t> back(kVolumeBytes);
    ASSERT_EQ(volume.Read(back, 0), long(kVolumeBytes));
    EXPECT_EQ(back, model);
    std::vector<uint8_t> piece(100);
    ASSERT_EQ(volume.Read(piece, kSectorSize + 80), 100);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), model.begin() + long(kSectorSize + 80)));

    // Past the end: reads are short, writes refused.
    EXPECT_EQ(volume.Read(piece, kVolumeBytes - 10), 10);
    EXPECT_EQ(volume.Read(piece, kVolumeBytes), 0);
    EXPECT_EQ(volume.Write(piece, kVolumeBytes - 10), -ENOSPC);

    // The first two sectors were all 'A': their encrypted forms differ (the sector is the tweak)
    // and hold no run of 'A'.
    std::vector<uint8_t> raw(2 * kSectorSize);
    ASSERT_EQ(::pread(image_.get(), raw.data(), raw.size(), off_t(kImageHeaderBytes)),
              ssize_t(raw.size()));
    EXPECT_FALSE(
        std::equal(raw.begin(), raw.begin() + long(kSectorSize), raw.begin() + long(kSectorSize)));
    const std::string text(raw.begin(), raw.end());
    EXPECT_EQ(text.find("AAAAAAAA"), std::string::npos);

    // What went to the disk directly reads back through the page cache too.
    VolumeFile cached(image_.get(), key_);
    std::vector<uint8_t> again(kVolumeBytes);
    ASSERT_EQ(cached.Read(again, 0), long(kVolumeBytes));
    EXPECT_EQ(again, model);

    // Another key reads something else.
    auto otherKey = key_;
    otherKey[0] ^= 1;
    VolumeFile other(image_.get(), otherKey);
    std::vector<uint8_t> wrong(kSectorSize);
    ASSERT_EQ(other.Read(wrong, 0), long(kSectorSize));
    EXPECT_NE(wrong, std::vector<uint8_t>(model.begin(), model.begin() + long(kSectorSize)));
}

TEST_F(VolumeFileTest, RefusesAnImageThatIsNotWholeSectors) {
    ASSERT_EQ(::ftruncate(image_.get(), off_t(kImageHeaderBytes + kSectorSize + 1)), 0);
    EXPECT_THROW(VolumeFile(image_.get(), key_), std::runtime_error);
    ASSERT_EQ(::ftruncate(image_.get(), off_t(kImageHeaderBytes)), 0);
    EXPECT_THROW(VolumeFile(image_.get(), key_), std::runtime_error);
}

}  // namespace
}  // namespace tarvos::vdisk
