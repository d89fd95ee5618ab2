/*
 * Tests CofferChange, which moves and/or resizes an existing Coffer image, and
 * CofferOverWriteFileorNot, against the fake virtual-disk library. Each change test builds a
 * Coffer holding files with MakeCofferWithFiles, then calls CofferChange with a capacity and a
 * target path. It then checks the image files, the hidden Coffer.dat, settings items, the database
 * row and the description and file-list files in the data folder. Finally it checks that the
 * Coffer still opens with its files. Failing cases check that the old image and its contents
 * survive and that the _Temp image is gone.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "drivemgr_fixture.h"
#include "platform/file.h"
#include "produtil/product_utility.h"

namespace tarvos::drivemgr_tests {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kOldImage[] = u"C:\\A\\my.vmdf";

class Change : public DriveMgrTest {
protected:
    // A Coffer at C:\A\my.vmdf with files in it, a hidden companion file beside it, and the
    // folder "Skip" named in item 7.
    void MakeCofferWithFiles() {
        // The Coffer must be open before files can be written into Volume(0), the folder where the
        // fake unpacks disk 0.
        MakeCoffer(200, kOldImage);
        testing::WriteFileBytes(Host(u"C:\\A\\Coffer.dat"), "owner");
        ASSERT_EQ(CofferOpen(kOldImage), DM_OPEN_DONE);
        testing::WriteFileBytes(Volume(0) / "docs" / "a.txt", "alpha");
        testing::WriteFileBytes(Volume(0) / "docs" / "deep" / "b.bin", std::string(70000, 'b'));
        testing::WriteFileBytes(Volume(0) / "Skip" / "c.txt", "skipped");
        // Item 7 holds ';'-separated paths; the first names the volume's Skip folder through the
        // disk device path, which the resize test expects to be left out of the copy.
        SetItem(kItemEncryptionFolderBanner, u"\\\\.\\trvPSDVDisk\\Skip\\;X:\\other");
        ASSERT_EQ(CofferClose(), DM_CLOSE_DONE);
        // The stand-in's volume is a folder of the host: what was measured there is the host's.
        SetItem(kItemUsedSpace, u"0");
        // Drops the calls recorded while building, so a later TakeCalls sees only what the test
        // itself caused.
        TakeCalls();
    }

    // Reads the first 8 bytes, where the fake stores the image size in bytes, and converts them to
    // MB: for example 230686720 / 1048576 = 220.
    static uint64_t HeaderSizeMB(const fs::path& image) {
        std::ifstream in(image, std::ios::binary);
        uint64_t size = 0;
        in.read(reinterpret_cast<char*>(&size), 8);
        return size / (1024 * 1024);
    }

    static fs::path DataFile(std::u16string_view name) {
        return Host(ProductUtility::GetPath(ProductUtility::kDataFolder) + std::u16string(name));
    }

    static std::string Description() { return testing::ReadFileBytes(DataFile(u"trvCCPSD.ini")); }

    // The file list as UTF-8 text.
    static std::string FileList() {
        const std::string bytes = testing::ReadFileBytes(DataFile(u"TRV_PSD.log"));
        // Decodes the file as little-endian UTF-16, two bytes per character; a trailing odd byte
        // is dropped.
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
        return Narrow(text);
    }

    // zlib's unsigned CRC-32 reinterpreted as signed, the form the file list records, so any CRC
    // at or above 0x80000000 prints as negative.
    static int32_t SignedCrc(std::string_view data) {
        return int32_t(
            uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))));
    }
};

// A null or empty path, and a path without the image extension, are refused before anything is
// touched.
TEST_F(Change, RefusesPathsWithoutAnImageName) {
    EXPECT_EQ(CofferChange(200, nullptr), DM_CHANGE_NO_PATH);
    EXPECT_EQ(CofferChange(200, u""), DM_CHANGE_NO_PATH);
    EXPECT_EQ(CofferChange(200, u"D:\\Vault\\my.img"), DM_CHANGE_NO_IMAGE_EXTENSION);
}

TEST_F(Change, MoveToAnotherDrive) {
    MakeCofferWithFiles();
    // Same capacity (200) on a new drive: the description records a Letter action and a temporary
    // path made by inserting _Temp before the extension.
    ASSERT_EQ(CofferChange(200, u"D:\\B\\my.vmdf"), DM_OK);
    EXPECT_NE(Description().find("Action=Letter"), std::string::npos) << Description();
    EXPECT_NE(Description().find("TempPSDPath=D:\\B\\my_Temp.vmdf"), std::string::npos);

    EXPECT_TRUE(fs::exists(Host(u"D:\\B\\my.vmdf")));
    EXPECT_FALSE(fs::exists(Host(u"D:\\B\\my_Temp.vmdf")));
    EXPECT_FALSE(fs::exists(Host(kOldImage)));
    EXPECT_EQ(Item(kItemImagePath), u"D:\\B\\my.vmdf");
    EXPECT_EQ(DatabaseImagePath(), u"D:\\B\\my.vmdf");
    EXPECT_EQ(testing::ReadFileBytes(Host(u"D:\\B\\Coffer.dat")), "owner");
    EXPECT_TRUE(*platform::GetFileAttributes(Host(u"D:\\B\\Coffer.dat")) & platform::kAttrHidden);
    EXPECT_FALSE(fs::exists(Host(u"C:\\A\\Coffer.dat")));
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED) << "left closed";

    ASSERT_EQ(CofferOpen(u"D:\\B\\my.vmdf"), DM_OPEN_DONE);
    EXPECT_EQ(testing::ReadFileBytes(Volume(0) / "docs" / "a.txt"), "alpha");
}

TEST_F(Change, MoveOntoItsOwnPathIsRefused) {
    MakeCofferWithFiles();
    // Same path with the same capacity is refused, and the image, item 13 and the volume contents
    // stay as they were.
    EXPECT_EQ(CofferChange(200, u"C:\\A\\my.vmdf"), DM_CHANGE_SAME_PATH);
    EXPECT_TRUE(fs::exists(Host(kOldImage)));
    EXPECT_EQ(Item(kItemImagePath), kOldImage);
    ASSERT_EQ(CofferOpen(kOldImage), DM_OPEN_DONE);
    EXPECT_EQ(testing::ReadFileBytes(Volume(0) / "docs" / "a.txt"), "alpha");
}

TEST_F(Change, ResizeCopiesEveryFileButSkippedFolders) {
    MakeCofferWithFiles();
    // Same path with a larger capacity is a resize: the data is copied through my_Temp.vmdf, which
    // then takes the old image's place.
    ASSERT_EQ(CofferChange(300, kOldImage), DM_OK);
    // The header is 20 MB above the requested capacity, as the 200 MB Coffer's 220 in the failure
    // tests shows: 300 gives 320.
    EXPECT_EQ(HeaderSizeMB(Host(kOldImage)), 320u);
    EXPECT_FALSE(fs::exists(Host(u"C:\\A\\my_Temp.vmdf")));
    EXPECT_FALSE(fs::exists(DataFile(u"TRV_PSD.log"))) << "removed after success";
    EXPECT_FALSE(fs::exists(DataFile(u"trvCCPSD.ini")));
    EXPECT_EQ(Item(kItemImagePath), kOldImage);
    EXPECT_EQ(Item(kItemCapacity), u"300");
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED);

    ASSERT_EQ(CofferOpen(kOldImage), DM_OPEN_DONE);
    EXPECT_EQ(testing::ReadFileBytes(Volume(0) / "docs" / "a.txt"), "alpha");
    EXPECT_EQ(testing::ReadFileBytes(Volume(0) / "docs" / "deep" / "b.bin"),
              std::string(70000, 'b'));
    // Skip was named in item 7, so it must be absent from the new volume.
    EXPECT_FALSE(fs::exists(Volume(0) / "Skip"));
}

TEST_F(Change, ResizeOntoAnotherDriveDeletesTheOldImage) {
    MakeCofferWithFiles();
    ASSERT_EQ(CofferChange(100, u"D:\\B\\my.vmdf"), DM_OK);
    EXPECT_EQ(HeaderSizeMB(Host(u"D:\\B\\my.vmdf")), 120u);
    EXPECT_FALSE(fs::exists(Host(kOldImage)));
    EXPECT_EQ(Item(kItemImagePath), u"D:\\B\\my.vmdf");
    EXPECT_TRUE(fs::exists(Host(u"D:\\B\\Coffer.dat")));
}

TEST_F(Change, ACopyThatDiffersKeepsTheOldImage) {
    MakeCofferWithFiles();
    vdisk().corruptOnOpen(2, "docs/a.txt");  // disk 1 is opened for the copy, then to verify
    // A resize copies and then verifies; the verifying pass sees a.txt with an extra byte
    // appended, so the change is rolled back.
    EXPECT_EQ(CofferChange(300, u"C:\\A\\my.vmdf"), DM_CHANGE_COPY_DIFFERS);
    EXPECT_EQ(Item(kItemImagePath), kOldImage);
    EXPECT_EQ(HeaderSizeMB(Host(kOldImage)), 220u);
    EXPECT_FALSE(fs::exists(Host(u"C:\\A\\my_Temp.vmdf"))) << "the temporary image is deleted";

    // Unlike after success, the file list stays after a failure, so its entries can be checked.
    const std::string list = FileList();
    // Each entry is '|'-separated and ends in CRLF: a leading number checked as written, the
    // source and target paths on the two disk devices, 1 for a folder else 0, then the signed CRC
    // (0 for a folder).
    const std::string a =
        "3|\\\\?\\trvpsdvdisk\\docs\\a.txt|\\\\?\\trvpsdvdiskTemp\\docs\\a.txt|0|" +
        std::to_string(SignedCrc("alpha")) + "|\r\n";
    const std::string b =
        "2|\\\\?\\trvpsdvdisk\\docs\\deep\\b.bin|\\\\?\\trvpsdvdiskTemp\\docs\\deep\\b.bin|0|" +
        std::to_string(SignedCrc(std::string(70000, 'b'))) + "|\r\n";
    const std::string folder = "2|\\\\?\\trvpsdvdisk\\docs|\\\\?\\trvpsdvdiskTemp\\docs|1|0|\r\n";
    EXPECT_NE(list.find(a), std::string::npos) << list;
    EXPECT_NE(list.find(b), std::string::npos) << list;
    // docs must be the very first entry of the list.
    EXPECT_EQ(list.find(folder), 0u) << "folders come before their contents";
    EXPECT_EQ(list.find("Skip"), std::string::npos);

    ASSERT_EQ(CofferOpen(kOldImage), DM_OPEN_DONE);
    EXPECT_EQ(testing::ReadFileBytes(Volume(0) / "docs" / "a.txt"), "alpha");
}

TEST_F(Change, TooLittleFreeSpaceRollsAResizeBack) {
    MakeCofferWithFiles();
    // 1 << 30 MB (1073741824 MB) is far beyond the host's free space, so the free-space check
    // fails, and the old image, item and header size are kept.
    EXPECT_EQ(CofferChange(1 << 30, kOldImage), DM_CHANGE_NO_FREE_SPACE);
    EXPECT_EQ(Item(kItemImagePath), kOldImage);
    EXPECT_EQ(HeaderSizeMB(Host(kOldImage)), 220u);
    EXPECT_FALSE(fs::exists(Host(u"C:\\A\\my_Temp.vmdf")));
}

// CofferOverWriteFileorNot reads trvCCPSD.ini under <folder>\Log and looks at TempPSDPath with
// _Temp removed. An existing file there counts as an overwrite unless it is the current image, and
// a trailing backslash on the folder is accepted.
TEST_F(Change, OverwriteCheckLooksAtTheFinalPath) {
    MakeCoffer(20, kOldImage);
    const auto description = Host(u"C:\\Install\\Log\\trvCCPSD.ini");
    auto describe = [&](const char* temp) {
        testing::WriteFileBytes(
            description, std::string("[config]\r\nAction=Letter\r\nTempPSDPath=") + temp + "\r\n");
    };
    describe("D:\\B\\my_Temp.vmdf");
    EXPECT_EQ(CofferOverWriteFileorNot(u"C:\\Install"), DM_OVERWRITE_NOTHING)
        << "nothing there yet";
    testing::WriteFileBytes(Host(u"D:\\B\\my.vmdf"), "someone's file");
    EXPECT_EQ(CofferOverWriteFileorNot(u"C:\\Install\\"), DM_OVERWRITE_DESTINATION_EXISTS);
    describe("C:\\A\\my_Temp.vmdf");
    EXPECT_EQ(CofferOverWriteFileorNot(u"C:\\Install"), DM_OVERWRITE_NOTHING) << "the image itself";
}

}  // namespace
}  // namespace tarvos::drivemgr_tests
