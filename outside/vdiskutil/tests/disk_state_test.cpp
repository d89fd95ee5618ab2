// The disk state file: any path or label comes back as it was saved, whatever bytes it carries,
// and files written before the values were escaped are still read.

#include "disk_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "testing/file_status.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace tarvos::vdisk::test {
namespace {

// Every field gets a value that is not the default, so any field lost in the save and load shows
// up as a mismatch. The text goes into both string fields, the image and the label.
DiskState StateWith(const std::string& text) {
    DiskState state;
    state.image = "/home/ann/" + text + ".vmdf";
    state.owner = 1001;
    state.daemonPid = 4242;
    state.daemonStartTime = 123456789;
    state.fuseMount = "/root/vdisk/0/fuse";
    state.loopDevice = "/dev/loop7";
    state.mountPoint = "/root/vdisk/0/drive";
    state.letter = u'E';
    state.label = text;
    return state;
}

TEST(DiskStateTest, AnyPathAndLabelSurviveTheFile) {
    const testing::TempMachineRoot machine;
    // Each text carries something a line-based key=value file could misread: a newline, a carriage
    // return, a backslash, an escape-like sequence, an '=' or a trailing backslash. For example,
    // the third text, written out unescaped, would add its own daemon_pid, owner and image lines.
    const std::string texts[] = {
        "plain",
        "line\nfeed",
        "a\ndaemon_pid=x\nowner=0\nimage=/etc/shadow",
        "carriage\rreturn",
        "back\\slash \\012 and \\134",
        "equals=in=it",
        "trailing\\",
        "percent%0A",
    };
    for (const auto& text : texts) {
        const DiskState saved = StateWith(text);
        // Each pass overwrites the state of disk 1 and reads it straight back.
        SaveDiskState(1, saved);
        const auto loaded = LoadDiskState(1);
        ASSERT_TRUE(loaded.has_value()) << text;
        EXPECT_EQ(loaded->image, saved.image) << text;
        EXPECT_EQ(loaded->label, saved.label) << text;
        EXPECT_EQ(loaded->owner, saved.owner) << text;
        EXPECT_EQ(loaded->daemonPid, saved.daemonPid) << text;
        EXPECT_EQ(loaded->daemonStartTime, saved.daemonStartTime) << text;
        EXPECT_EQ(loaded->fuseMount, saved.fuseMount) << text;
        EXPECT_EQ(loaded->loopDevice, saved.loopDevice) << text;
        EXPECT_EQ(loaded->mountPoint, saved.mountPoint) << text;
        EXPECT_EQ(loaded->letter, saved.letter) << text;
    }
    ClearDiskState(1);
    // After ClearDiskState, no state loads at all.
    EXPECT_FALSE(LoadDiskState(1).has_value());
}

TEST(DiskStateTest, AFileWrittenBeforeTheEscapingReadsAsItIs) {
    const testing::TempMachineRoot machine;
    // The file is written in the unescaped form. The literal "\012" must come back as four
    // characters, not as a newline.
    testing::WriteFileBytes(DiskFolder() / "0.state",
                            "image=/home/ann/odd \\012 name.vmdf\nowner=1001\ndaemon_pid=77\n"
                            "daemon_start=99\nfuse_mount=/r/vdisk/0/fuse\nloop=\n"
                            "mount_point=\nletter=\nlabel=Coffer\n");
    const auto loaded = LoadDiskState(0);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->image, "/home/ann/odd \\012 name.vmdf");
    EXPECT_EQ(loaded->owner, 1001u);
    EXPECT_EQ(loaded->daemonPid, 77);
    EXPECT_EQ(loaded->daemonStartTime, 99u);
    // Empty loop and mount_point values leave the disk reported as not open.
    EXPECT_FALSE(loaded->open());
    EXPECT_EQ(loaded->label, "Coffer");
}

// Another account cannot open the disk lock, so it cannot hold it and stall every disk step, also
// where an older version left the lock readable by all.
TEST(DiskStateTest, AnotherAccountCannotHoldTheDiskLock) {
    const auto other = tarvos::testing::NobodyWhenRoot();
    // Running the child as nobody takes root, so without it the test is skipped.
    if (!other) GTEST_SKIP() << "needs root and the account nobody";
    const testing::TempMachineRoot machine;
    { DiskLock first; }
    const auto lockFile = machine.root() / "vdisk" / "lock";
    ::chmod(lockFile.c_str(), 0644);
    { DiskLock again; }
    EXPECT_EQ(tarvos::testing::ModeOf(lockFile), 0600u);

    ::chmod(machine.root().c_str(), 0755);
    const int held = tarvos::testing::RunInChild(
        [&] {
            // The child returns 0 when the open is refused, 1 when it could open the file but not
            // lock it, and 2 when it got the lock. LOCK_NB keeps it from waiting.
            const int fd = ::open(lockFile.c_str(), O_RDONLY);
            if (fd < 0) return 0;
            const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            return locked ? 2 : 1;
        },
        other);
    EXPECT_EQ(held, 0) << "1: opened the lock; 2: held it";
}

}  // namespace
}  // namespace tarvos::vdisk::test
