// Files moved and copied into the Coffer: every file whole in one of the two places, whatever the
// answer to the replace question, a full Coffer or a source that cannot be read.

#include "file_transfer.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/staged_file.h"
#include "testing/temp_machine_root.h"

namespace tarvos::driveui_tests {
namespace {

namespace fs = std::filesystem;
using driveui::TransferInto;
using driveui::TransferResult;

// Each test gets a fresh temporary root holding a source tree of three files, two of them in
// nested docs folders, and an empty coffer folder.
class FileTransferTest : public ::testing::Test {
protected:
    FileTransferTest() {
        source = root.root() / "source";
        coffer = root.root() / "coffer";
        fs::create_directories(source);
        fs::create_directories(coffer);
        testing::WriteFileBytes(source / "a.txt", "alpha");
        testing::WriteFileBytes(source / "docs" / "b.txt", "beta");
        testing::WriteFileBytes(source / "docs" / "deep" / "c.txt", "gamma");
    }
    static std::string Read(const fs::path& file) { return testing::ReadFileBytes(file); }
    // No staging file is left anywhere below the folder.
    static bool NoLeftovers(const fs::path& folder) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // A name that IsStagingName recognizes below the target means a write was left
            // unfinished or not cleaned up.
            if (platform::IsStagingName(entry.path().filename())) return false;
        }
        return true;
    }

    testing::TempMachineRoot root;
    fs::path source, coffer;
};

TEST_F(FileTransferTest, CopyKeepsTheSourcesAndMoveRemovesThemOnlyOnceCopied) {
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        // The coffer is emptied per pass so the move pass finds no same-named files and never
        // needs the absent replace asker.
        fs::remove_all(coffer);
        fs::create_directories(coffer);
        const TransferResult result =
            TransferInto({source / "a.txt", source / "docs"}, coffer, move, nullptr);
        // done counts files, not the items passed: a.txt plus docs' b.txt and deep/c.txt make 3.
        EXPECT_EQ(result.done, 3u);
        EXPECT_EQ(result.failed, 0u);
        EXPECT_EQ(Read(coffer / "a.txt"), "alpha");
        EXPECT_EQ(Read(coffer / "docs" / "deep" / "c.txt"), "gamma");
        EXPECT_EQ(fs::exists(source / "a.txt"), !move);
        EXPECT_EQ(fs::exists(source / "docs"), !move);
        EXPECT_TRUE(NoLeftovers(coffer));
    }
}

TEST_F(FileTransferTest, AFileOfTheSameNameIsReplacedOnlyWhenTheUserSaysSo) {
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "keep");
        // Both files are rewritten each pass so every pass starts from the same pair.
        testing::WriteFileBytes(coffer / "a.txt", "old");
        testing::WriteFileBytes(source / "a.txt", "alpha");
        std::vector<fs::path> asked;
        const TransferResult result =
            TransferInto({source / "a.txt"}, coffer, true, [&](const fs::path& target) {
                asked.push_back(target);
                return replace;
            });
        // The asker is called once, with the path in the coffer that would be replaced.
        EXPECT_EQ(asked, std::vector<fs::path>{coffer / "a.txt"});
        EXPECT_EQ(Read(coffer / "a.txt"), replace ? "alpha" : "old");
        // The moved file is gone only when it replaced the Coffer's.
        EXPECT_EQ(fs::exists(source / "a.txt"), !replace);
        EXPECT_EQ(result.skipped, replace ? 0u : 1u);
    }
}

TEST_F(FileTransferTest, NothingMovesOntoItselfOrIntoItself) {
    testing::WriteFileBytes(coffer / "in.txt", "inside");
    // Even with an asker that always says replace, a file already in the coffer and the coffer
    // itself are both skipped, not done.
    const TransferResult result = TransferInto({coffer / "in.txt", coffer}, coffer, true,
                                               [](const fs::path&) { return true; });
    EXPECT_EQ(result.done, 0u);
    EXPECT_EQ(result.skipped, 2u);
    EXPECT_EQ(Read(coffer / "in.txt"), "inside");
}

TEST_F(FileTransferTest, AFailedFileStaysWhereItWasAndLeavesNothingHalfWritten) {
    // A source that went away meanwhile.
    const TransferResult missing = TransferInto({source / "none.txt"}, coffer, true, nullptr);
    // A vanished source may count as either failed or skipped; the test accepts both.
    EXPECT_EQ(missing.failed + missing.skipped, 1u);

    // Mounting the small tmpfs volume needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "a small volume needs the system account";
    const fs::path small = root.root() / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a small volume";
    }
    // 3 << 20 bytes is 3 MiB, three times the 1 MiB volume, while the 5-byte a.txt fits.
    testing::WriteFileBytes(source / "big.bin", std::string(3 << 20, 'x'));
    const TransferResult full =
        TransferInto({source / "a.txt", source / "big.bin"}, small, true, nullptr);
    // The file that fit is moved and its source removed; the one that did not stays whole at the
    // source, with nothing partial left in the target.
    EXPECT_EQ(full.done, 1u);
    EXPECT_EQ(full.failed, 1u);
    EXPECT_EQ(fs::file_size(source / "big.bin"), 3u << 20);
    EXPECT_FALSE(fs::exists(small / "big.bin"));
    EXPECT_TRUE(NoLeftovers(small));
    EXPECT_EQ(Read(small / "a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(source / "a.txt"));
    ::umount(small.c_str());
}

}  // namespace
}  // namespace tarvos::driveui_tests
