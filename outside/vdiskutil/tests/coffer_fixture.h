#pragma once
// A fresh machine with the disk library's needs checked: the system account, /dev/fuse and a free
// loop device, else the test is skipped. Whatever a test leaves mounted, attached or running
// under its machine root is taken down when it ends, even when it failed.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "testing/temp_machine_root.h"

namespace tarvos::vdisk::test {

inline constexpr std::array<uint8_t, 16> kKey = {1, 2,  3,  4,  5,  6,  7,  8,
                                                 9, 10, 11, 12, 13, 14, 15, 16};
inline constexpr std::array<uint8_t, 16> kWrongKey = {16, 15, 14, 13, 12, 11, 10, 9,
                                                      8,  7,  6,  5,  4,  3,  2,  1};

// Why the disks cannot be used on this machine, or empty.
std::string MissingDiskSupport();

class CofferTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // "C:\work\<name>" and its host file.
    std::string ImagePath(const std::string& name) const { return "C:\\work\\" + name; }
    std::filesystem::path ImageHost(const std::string& name) const {
        return machine_.work() / name;
    }
    // Creates an image of that many MB; asserts it worked.
    void CreateImage(const std::string& name, uint32_t sizeMB);
    // Mount, open and show of disk with the image; asserts each worked.
    void OpenShown(int disk, const std::string& name);
    // The host folder of the disk's drive letter.
    std::filesystem::path DriveFolder(int disk) const;
    // The pid of the disk's volume server, from its state.
    int DaemonPid(int disk) const;

    testing::TempMachineRoot machine_;
};

// Takes down every mount, loop device and volume server under the root.
void ForceClean(const std::filesystem::path& root);

}  // namespace tarvos::vdisk::test
