/*
 * Tests the file layer that gives Windows-style behaviour on POSIX. It covers opens that fail with
 * Win32 codes, share modes enforced between opens in one process and across processes, and
 * attribute words whose read-only bit is the write mode bits. It also covers free space, staged
 * files that appear under their name only when published, the process's own files opened without
 * following links, whole-file locks and read-only mappings. Helpers turn thrown SystemErrors into
 * codes, run bodies in forked children and pass a one-byte pipe message between parent and child.
 * Each test gets a fresh TempMachineRoot through FileTest.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mapped_file.h"
#include "platform/staged_file.h"
#include "platform/win_error.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
using tarvos::platform::Access;
using tarvos::platform::Creation;
using tarvos::platform::File;
using tarvos::platform::StagedFile;
using tarvos::platform::SystemError;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WriteFileBytes;
namespace p = tarvos::platform;

// Views the text as bytes without copying, so the text must outlive the span.
std::span<const std::byte> AsBytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Reads up to size bytes from the current position and trims the string to the count actually
// read.
std::string ReadString(File& file, size_t size) {
    std::string out(size, '\0');
    out.resize(file.Read(std::as_writable_bytes(std::span(out.data(), out.size()))));
    return out;
}

// Same as ReadString, but at an absolute offset.
std::string ReadStringAt(File& file, uint64_t offset, size_t size) {
    std::string out(size, '\0');
    out.resize(file.ReadAt(offset, std::as_writable_bytes(std::span(out.data(), out.size()))));
    return out;
}

// The Win32 code an open fails with, or 0 when it succeeds.
uint32_t OpenError(const fs::path& path, Access access, uint32_t share,
                   Creation creation = Creation::kOpenExisting) {
    // The opened File is a temporary and closes at once, so a successful probe leaves no hold
    // behind.
    try {
        File::Open(path, access, share, creation);
    } catch (const SystemError& e) {
        return e.code();
    }
    return 0;
}

// Same as OpenError for any callable; exceptions other than SystemError propagate.
template <typename Fn>
uint32_t ErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const SystemError& e) {
        return e.code();
    }
    return 0;
}

// Only the permission and special bits, with the file type masked off; a failed stat fails the
// test and yields 0.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A child process: its exit status, or 1000 + the signal that ended it.
int WaitFor(pid_t pid) {
    int status = 0;
    // A failed wait gives -1, which never equals an expected status.
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Runs body in a child process and returns its result (0-255). The child leaves through _exit so
// that nothing of this process is torn down twice.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 250;
        try {
            rc = body();
        } catch (...) {
            // Any exception that escapes becomes status 251 instead of unwinding through code
            // copied from the parent.
            rc = 251;
        }
        ::_exit(rc);
    }
    // A failed fork gives -1.
    return pid < 0 ? -1 : WaitFor(pid);
}

// A pipe to tell the other process that a step is done.
class Signal {
public:
    // If the pipe fails, both ends are -1, so Raise writes nothing and Wait returns false, and the
    // caller's assertion fails.
    Signal() {
        if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Signal() {
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }
    // The write's result is dropped on purpose. Wait returns true only after reading one byte, so
    // it blocks until the other side Raises.
    void Raise() { (void)!::write(fds_[1], "x", 1); }
    bool Wait() {
        char c = 0;
        return ::read(fds_[0], &c, 1) == 1;
    }

private:
    int fds_[2];
};

class FileTest : public ::testing::Test {
protected:
    fs::path Work(const std::string& name) const { return machine_.work() / name; }

    // Runs body in a child process as an ordinary user who owns the given paths, so that
    // permission checks apply even when the tests run as root.
    int AsOwnerWithoutPrivileges(const std::vector<fs::path>& owned,
                                 const std::function<int()>& body) const {
        // As root, the machine root is opened for traversal by others and the paths are handed to
        // the unprivileged user. The child drops its group before its user, because after setuid
        // it could no longer change its group.
        if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            fs::permissions(machine_.root(),
                            fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            for (const auto& path : owned) {
                // -2 tells a failed chown apart from any status the child can return.
                if (::chown(path.c_str(), kNobody, kNobody) != 0) return -2;
            }
            return InChild([&] {
                // 252 marks a failed drop of privileges.
                if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 252;
                return body();
            });
        }
        // Without root, permission checks already apply, so the body just runs in a child.
        return InChild(body);
    }

    TempMachineRoot machine_;
};

// ---- Opening
// --------------------------------------------------------------------------------------

struct OpenErrorCase {
    std::string name;
    Access access;
    Creation creation;
    uint32_t code;
};

TEST_F(FileTest, OpenFailuresCarryWin32Codes) {
    WriteFileBytes(Work("exists.txt"), "keep me");
    fs::create_directory(Work("folder"));
    // A path through a missing folder, or through a regular file, is ERROR_PATH_NOT_FOUND rather
    // than FILE_NOT_FOUND. Creating over an existing file is FILE_EXISTS whatever the access, and
    // opening a folder is ACCESS_DENIED.
    const std::vector<OpenErrorCase> cases = {
        {"missing.txt", Access::kRead, Creation::kOpenExisting, p::kErrorFileNotFound},
        {"missing.txt", Access::kReadWrite, Creation::kOpenExisting, p::kErrorFileNotFound},
        {"no-folder/missing.txt", Access::kRead, Creation::kOpenExisting, p::kErrorPathNotFound},
        {"no-folder/new.txt", Access::kReadWrite, Creation::kCreateNew, p::kErrorPathNotFound},
        {"exists.txt/inner.txt", Access::kRead, Creation::kOpenExisting, p::kErrorPathNotFound},
        {"exists.txt", Access::kReadWrite, Creation::kCreateNew, p::kErrorFileExists},
        {"exists.txt", Access::kRead, Creation::kCreateNew, p::kErrorFileExists},
        {"folder", Access::kRead, Creation::kOpenExisting, p::kErrorAccessDenied},
        {"folder", Access::kReadWrite, Creation::kOpenExisting, p::kErrorAccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenError(Work(c.name), c.access, p::kShareAll, c.creation), c.code);
    }
    // The failed opens, including the refused create-new, leave the existing file untouched and
    // create nothing.
    EXPECT_EQ(ReadFileBytes(Work("exists.txt")), "keep me");
    EXPECT_FALSE(p::FileExists(Work("missing.txt")));
}

TEST_F(FileTest, CreateNewMakesAnEmptyFile) {
    // kShareNone is enough for a single open; the new file is empty and positioned at 0.
    File file =
        File::Open(Work("new.bin"), Access::kReadWrite, p::kShareNone, Creation::kCreateNew);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(p::FileExists(Work("new.bin")));
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(file.Position(), 0u);
}

// ---- Reading and writing
// --------------------------------------------------------------------------

TEST_F(FileTest, ReadsAreShortOnlyAtTheEndOfTheFile) {
    File file =
        File::Open(Work("data.txt"), Access::kReadWrite, p::kShareNone, Creation::kCreateNew);
    // Write advances the position by the number of bytes written.
    file.Write(AsBytes("hello world"));
    EXPECT_EQ(file.Position(), 11u);
    EXPECT_EQ(file.Size(), 11u);

    file.Seek(0);
    EXPECT_EQ(ReadString(file, 5), "hello");
    EXPECT_EQ(file.Position(), 5u);
    EXPECT_EQ(ReadString(file, 100), " world");
    EXPECT_EQ(file.Position(), 11u);
    // At the end of the file a read returns 0 bytes, and so does a zero-length read.
    EXPECT_EQ(ReadString(file, 10), "");
    EXPECT_EQ(ReadString(file, 0), "");

    // A large read gets everything in one call.
    const std::string big(1 << 20, 'x');
    file.Write(AsBytes(big));
    file.Seek(0);
    EXPECT_EQ(ReadString(file, big.size() + 11 + 1).size(), big.size() + 11);
}

TEST_F(FileTest, PositionedReadsAndWritesLeaveThePositionAlone) {
    File file =
        File::Open(Work("data.bin"), Access::kReadWrite, p::kShareNone, Creation::kCreateNew);
    file.Write(AsBytes("0123456789"));
    // Position 3 must be left unchanged by every positioned call below.
    file.Seek(3);

    EXPECT_EQ(ReadStringAt(file, 6, 3), "678");
    // Reads past the end are short: from offset 8 only 2 of the 10 bytes asked for exist, and at
    // or beyond the size a read returns nothing.
    EXPECT_EQ(ReadStringAt(file, 8, 10), "89");
    EXPECT_EQ(ReadStringAt(file, 10, 4), "");
    EXPECT_EQ(ReadStringAt(file, 1000, 4), "");
    EXPECT_EQ(file.Position(), 3u);

    // Overwrites offsets 2 and 3 with "ab", so the next read from position 3 sees the new "b".
    file.WriteAt(2, AsBytes("ab"));
    EXPECT_EQ(file.Position(), 3u);
    EXPECT_EQ(ReadString(file, 3), "b45");

    // Writing past the end fills the gap with zeros.
    file.WriteAt(12, AsBytes("Z"));
    // One byte at offset 12 of a 10-byte file leaves offsets 10 and 11 as zeros and makes the size
    // 13, which SeekToEnd returns.
    EXPECT_EQ(file.Size(), 13u);
    EXPECT_EQ(file.SeekToEnd(), 13u);
    EXPECT_EQ(ReadStringAt(file, 8, 10), std::string("89\0\0Z", 5));
    // The data is synced and the file closed before it is read from outside.
    file.SyncData();
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFileBytes(Work("data.bin")), std::string("01ab456789\0\0Z", 13));
}

TEST_F(FileTest, AFileOpenedForReadingRefusesWrites) {
    WriteFileBytes(Work("data.txt"), "original");
    File file = File::Open(Work("data.txt"), Access::kRead, p::kShareAll);
    // A read-only open refuses both forms of write with ACCESS_DENIED and keeps the contents.
    EXPECT_EQ(ErrorOf([&] { file.Write(AsBytes("x")); }), p::kErrorAccessDenied);
    EXPECT_EQ(ErrorOf([&] { file.WriteAt(0, AsBytes("x")); }), p::kErrorAccessDenied);
    EXPECT_EQ(ReadString(file, 100), "original");
}

TEST_F(FileTest, AClosedOrMovedFromFileHasNoHandle) {
    WriteFileBytes(Work("data.txt"), "abc");
    File closed;
    EXPECT_FALSE(closed.IsOpen());
    std::byte buffer[4];
    // A default File has no handle, so using it throws ERROR_INVALID_HANDLE.
    EXPECT_EQ(ErrorOf([&] { closed.Read(buffer); }), p::kErrorInvalidHandle);

    File first = File::Open(Work("data.txt"), Access::kRead, p::kShareNone);
    // Moving hands the handle and its position to the target and leaves the source closed.
    File second = std::move(first);
    EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move)
    ASSERT_TRUE(second.IsOpen());
    EXPECT_EQ(ReadString(second, 10), "abc");

    // Assigning over an open file closes it, and its hold on its file with it.
    WriteFileBytes(Work("other.txt"), "def");
    second = File::Open(Work("other.txt"), Access::kRead, p::kShareNone);
    // The probe of data.txt succeeds without sharing, so no hold remains on it. other.txt is open
    // without sharing, so it refuses any second open.
    EXPECT_EQ(OpenError(Work("data.txt"), Access::kRead, p::kShareNone), 0u);
    EXPECT_EQ(OpenError(Work("other.txt"), Access::kRead, p::kShareAll), p::kErrorSharingViolation);
}

// ---- Sharing
// --------------------------------------------------------------------------------------

struct ShareCase {
    std::string name;
    Access firstAccess;
    uint32_t firstShare;
    Access secondAccess;
    uint32_t secondShare;
    // Whether the second open must succeed while the first one is held.
    bool admitted;
};

// A second open is admitted when each side shares what the other one does with the file.
const std::vector<ShareCase>& ShareCases() {
    // For example, a reader that shares reading only admits another reader but not a writer. A
    // write-shared reader refuses even a reader, because it does not share reading. The same table
    // serves opens within one process and across two processes.
    static const std::vector<ShareCase> cases = {
        {"reader without sharing, reader", Access::kRead, p::kShareNone, Access::kRead,
         p::kShareAll, false},
        {"writer without sharing, reader", Access::kReadWrite, p::kShareNone, Access::kRead,
         p::kShareAll, false},
        {"reader, reader without sharing", Access::kRead, p::kShareAll, Access::kRead,
         p::kShareNone, false},
        {"two read-shared readers", Access::kRead, p::kShareRead, Access::kRead, p::kShareRead,
         true},
        {"read-shared reader, sharing reader", Access::kRead, p::kShareRead, Access::kRead,
         p::kShareAll, true},
        {"read-shared reader, writer", Access::kRead, p::kShareRead, Access::kReadWrite,
         p::kShareAll, false},
        {"sharing reader, writer", Access::kRead, p::kShareAll, Access::kReadWrite, p::kShareAll,
         true},
        {"sharing reader, read-shared writer", Access::kRead, p::kShareAll, Access::kReadWrite,
         p::kShareRead, true},
        {"sharing writer, read-shared writer", Access::kReadWrite, p::kShareAll, Access::kReadWrite,
         p::kShareRead, false},
        {"read-shared writer, sharing reader", Access::kReadWrite, p::kShareRead, Access::kRead,
         p::kShareAll, true},
        {"read-shared writer, read-shared reader", Access::kReadWrite, p::kShareRead, Access::kRead,
         p::kShareRead, false},
        {"two sharing writers", Access::kReadWrite, p::kShareAll, Access::kReadWrite, p::kShareAll,
         true},
        {"write-shared reader, reader", Access::kRead, p::kShareWrite, Access::kRead, p::kShareAll,
         false},
        {"write-shared reader, writer sharing everything", Access::kRead,
         p::kShareWrite | p::kShareDelete, Access::kReadWrite, p::kShareAll, false},
    };
    return cases;
}

TEST_F(FileTest, SharingRulesBetweenTwoOpensOfOneFile) {
    WriteFileBytes(Work("shared.bin"), "data");
    for (const auto& c : ShareCases()) {
        SCOPED_TRACE(c.name);
        // The first open is held while the second is probed; the probe closes at once, so only the
        // first open constrains it.
        File first = File::Open(Work("shared.bin"), c.firstAccess, c.firstShare);
        EXPECT_EQ(OpenError(Work("shared.bin"), c.secondAccess, c.secondShare),
                  c.admitted ? 0u : p::kErrorSharingViolation);
        first.Close();
        // Once the first is closed nothing holds the file.
        EXPECT_EQ(OpenError(Work("shared.bin"), c.secondAccess, c.secondShare), 0u);
    }
}

TEST_F(FileTest, SharingRulesHoldAcrossProcesses) {
    WriteFileBytes(Work("shared.bin"), "data");
    for (const auto& c : ShareCases()) {
        SCOPED_TRACE(c.name);
        File first = File::Open(Work("shared.bin"), c.firstAccess, c.firstShare);
        // The child's exit status carries the code back. first is held until it goes out of scope
        // at the end of each iteration.
        const int child = InChild(
            [&] { return int(OpenError(Work("shared.bin"), c.secondAccess, c.secondShare)); });
        EXPECT_EQ(child, c.admitted ? 0 : int(p::kErrorSharingViolation));
    }
}

// A third open must respect both files already open, not just the first.
TEST_F(FileTest, EveryOpenFileIsConsulted) {
    WriteFileBytes(Work("shared.bin"), "data");
    // reader shares everything but readShared shares only reading, so readShared alone refuses a
    // writer. A reader that shares reading suits both, and once readShared is closed the writer is
    // admitted.
    File reader = File::Open(Work("shared.bin"), Access::kRead, p::kShareAll);
    File readShared = File::Open(Work("shared.bin"), Access::kRead, p::kShareRead);
    EXPECT_EQ(OpenError(Work("shared.bin"), Access::kReadWrite, p::kShareAll),
              p::kErrorSharingViolation);
    EXPECT_EQ(OpenError(Work("shared.bin"), Access::kRead, p::kShareRead), 0u);
    readShared.Close();
    EXPECT_EQ(OpenError(Work("shared.bin"), Access::kReadWrite, p::kShareAll), 0u);
}

// The hold of a process on a file ends with the process, however it ends.
TEST_F(FileTest, AKilledHolderReleasesItsFile) {
    WriteFileBytes(Work("held.bin"), "data");
    Signal opened;
    // The child opens the file without sharing, signals, and waits forever, so killing it frees
    // the file without any destructor running.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        try {
            File held = File::Open(Work("held.bin"), Access::kReadWrite, p::kShareNone);
            opened.Raise();
            for (;;)
                ::pause();
        } catch (...) {
            ::_exit(1);
        }
    }
    ASSERT_TRUE(opened.Wait());
    EXPECT_EQ(OpenError(Work("held.bin"), Access::kRead, p::kShareAll), p::kErrorSharingViolation);
    ::kill(pid, SIGKILL);
    // WaitFor reports the kill as 1000 plus the signal.
    EXPECT_EQ(WaitFor(pid), 1000 + SIGKILL);
    // An exclusive open now succeeds, so the kill released the hold.
    EXPECT_EQ(OpenError(Work("held.bin"), Access::kReadWrite, p::kShareNone), 0u);
}

// ---- Attributes
// -----------------------------------------------------------------------------------

TEST_F(FileTest, AttributesOfFilesFoldersAndNothing) {
    WriteFileBytes(Work("plain.txt"), "x");
    // A plain file reports only the normal bit and a folder only the folder bit; a missing path,
    // even one below a missing folder, gives nullopt.
    EXPECT_EQ(p::GetFileAttributes(Work("plain.txt")), p::kAttrNormal);
    EXPECT_EQ(p::GetFileAttributes(machine_.work()), p::kAttrDirectory);
    EXPECT_EQ(p::GetFileAttributes(Work("missing.txt")), std::nullopt);
    EXPECT_EQ(p::GetFileAttributes(Work("missing/deeper.txt")), std::nullopt);

    uint32_t error = 0;
    // A failed set reports its code through the optional out-parameter, also works without it, and
    // does not create the file.
    EXPECT_FALSE(p::SetFileAttributes(Work("missing.txt"), p::kAttrHidden, &error));
    EXPECT_EQ(error, p::kErrorFileNotFound);
    EXPECT_FALSE(p::SetFileAttributes(Work("missing.txt"), p::kAttrHidden));
    EXPECT_FALSE(p::FileExists(Work("missing.txt")));

    // On success the out-parameter is set to ERROR_SUCCESS, and the folder keeps its folder bit
    // beside the hidden one.
    ASSERT_TRUE(p::SetFileAttributes(machine_.work(), p::kAttrHidden, &error));
    EXPECT_EQ(error, p::kErrorSuccess);
    EXPECT_EQ(p::GetFileAttributes(machine_.work()), p::kAttrHidden | p::kAttrDirectory);
}

struct AttributeStep {
    // The attribute word passed to SetFileAttributes.
    uint32_t set;
    // The word GetFileAttributes must return afterwards.
    uint32_t reported;
};

// One file taken through a series of changes: each step must undo what the one before set.
TEST_F(FileTest, AttributesAreKeptAndReadOnlyIsTheModeBits) {
    const fs::path path = Work("doc.txt");
    WriteFileBytes(path, "x");
    // Group and other write bits are added, so setting read-only must clear all three write bits,
    // not just the owner's.
    fs::permissions(path, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);

    const std::vector<AttributeStep> steps = {
        {p::kAttrReadOnly, p::kAttrReadOnly},
        {p::kAttrNormal, p::kAttrNormal},
        {p::kAttrHidden, p::kAttrHidden},
        {p::kAttrReadOnly | p::kAttrHidden, p::kAttrReadOnly | p::kAttrHidden},
        {p::kAttrHidden | p::kAttrSystem | p::kAttrArchive,
         p::kAttrHidden | p::kAttrSystem | p::kAttrArchive},
        {p::kAttrReadOnly | p::kAttrArchive, p::kAttrReadOnly | p::kAttrArchive},
        {p::kAttrArchive, p::kAttrArchive},
        // "Normal" only means something on its own; the folder bit is not the caller's to set.
        {p::kAttrNormal | p::kAttrHidden, p::kAttrHidden},
        {p::kAttrDirectory | p::kAttrReadOnly, p::kAttrReadOnly},
        {0, p::kAttrNormal},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << std::hex << "set 0x" << step.set);
        // Preset to a nonzero value, so that a set which fails to report success is caught.
        uint32_t error = 0xFFFF;
        ASSERT_TRUE(p::SetFileAttributes(path, step.set, &error));
        EXPECT_EQ(error, p::kErrorSuccess);
        EXPECT_EQ(p::GetFileAttributes(path), step.reported);
        const mode_t mode = ModeOf(path);
        // Read-only means no write bit at all; otherwise at least the owner's write bit must be
        // back.
        if ((step.reported & p::kAttrReadOnly) != 0) {
            EXPECT_EQ(mode & 0222, 0u) << std::oct << mode;
        } else {
            EXPECT_NE(mode & S_IWUSR, 0u) << std::oct << mode;
        }
    }
}

// The mode bits are the truth about writing, whatever the stored word says.
TEST_F(FileTest, ModeBitsChangedOutsideShowAsReadOnly) {
    const fs::path path = Work("doc.txt");
    WriteFileBytes(path, "x");
    ASSERT_TRUE(p::SetFileAttributes(path, p::kAttrHidden));
    // Removing the owner write bit from outside makes read-only appear beside the stored hidden
    // bit, and adding it back removes it, with no attribute call in between.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(p::GetFileAttributes(path), p::kAttrHidden | p::kAttrReadOnly);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(p::GetFileAttributes(path), p::kAttrHidden);
}

// Run as a user without privileges, so that the mode bits bind.
TEST_F(FileTest, ReadOnlyBindsItsOwnerUntilCleared) {
    const fs::path path = Work("doc.txt");
    WriteFileBytes(path, "x");
    ASSERT_TRUE(p::SetFileAttributes(path, p::kAttrReadOnly));
    // The body runs as the owner of the work folder and of the file. Each failed check returns its
    // own number, so a result other than 0 names the check that failed.
    const int rc = AsOwnerWithoutPrivileges({machine_.work(), path}, [&] {
        // Read-only refuses a write open even to the owner, but allows reading.
        if (OpenError(path, Access::kReadWrite, p::kShareAll) != p::kErrorAccessDenied) return 1;
        if (OpenError(path, Access::kRead, p::kShareAll) != 0) return 2;
        // Attributes of a read-only file can still be changed by its owner.
        if (!p::SetFileAttributes(path, p::kAttrReadOnly | p::kAttrHidden)) return 3;
        if (p::GetFileAttributes(path) != (p::kAttrReadOnly | p::kAttrHidden)) return 4;
        if (!p::SetFileAttributes(path, p::kAttrHidden)) return 5;
        if (p::GetFileAttributes(path) != p::kAttrHidden) return 6;
        if (OpenError(path, Access::kReadWrite, p::kShareAll) != 0) return 7;
        // A read-only file is still deleted on request.
        if (!p::SetFileAttributes(path, p::kAttrReadOnly)) return 8;
        // DeleteFile removes the file despite the read-only bit.
        if (!p::DeleteFile(path) || p::FileExists(path)) return 9;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(FileTest, DeletingRemovesReadOnlyFilesAndAcceptsMissingOnes) {
    const fs::path path = Work("doc.txt");
    WriteFileBytes(path, "x");
    ASSERT_TRUE(p::SetFileAttributes(path, p::kAttrReadOnly));
    EXPECT_TRUE(p::FileExists(path));
    EXPECT_TRUE(p::DeleteFile(path));
    EXPECT_FALSE(p::FileExists(path));
    // Deleting a file that is already gone counts as success.
    EXPECT_TRUE(p::DeleteFile(path));
    EXPECT_TRUE(p::FileExists(machine_.work()));
    // A folder is not deleted, and DeleteFile returns false.
    EXPECT_FALSE(p::DeleteFile(machine_.work()));
    EXPECT_TRUE(p::FileExists(machine_.work()));
}

// ---- Free space
// -----------------------------------------------------------------------------------

TEST_F(FileTest, FreeBytesOfExistingAndFuturePaths) {
    // Other programs write to the volume meanwhile; the figures only need to agree roughly.
    constexpr uint64_t kSlack = uint64_t(1) << 30;
    // Within 1 GiB either way.
    const auto near = [&](uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) <= kSlack; };

    const uint64_t expected = fs::space(machine_.work()).available;
    const auto existing = p::FreeBytesAvailable(machine_.work());
    ASSERT_TRUE(existing.has_value());
    EXPECT_GT(*existing, 0u);
    EXPECT_TRUE(near(*existing, expected)) << *existing << " vs " << expected;

    WriteFileBytes(Work("file.txt"), "x");
    // Paths that do not exist yet, lie below a regular file, or contain a dot segment all report
    // about the work folder's space and create nothing.
    for (const fs::path& path : {Work("file.txt"), Work("not/yet/there.bin"),
                                 Work("file.txt/below-a-file"), machine_.work() / "." / "new"}) {
        SCOPED_TRACE(path);
        const auto free = p::FreeBytesAvailable(path);
        ASSERT_TRUE(free.has_value());
        EXPECT_TRUE(near(*free, expected)) << *free << " vs " << expected;
    }
    EXPECT_FALSE(p::FileExists(Work("not")));
    // Even a path under a missing top-level folder gets a figure.
    EXPECT_TRUE(p::FreeBytesAvailable("/no-such-folder-of-tarvos/x").has_value());
}

// ---- Staged files
// ---------------------------------------------------------------------------------

std::vector<std::string> FolderContents(const fs::path& folder) {
    // The names are sorted, so comparisons do not depend on directory order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class StagedFileTest : public FileTest {
protected:
    // Each staged test writes into a fresh "out" folder under the work folder.
    void SetUp() override { fs::create_directories(folder_); }
    fs::path Dest(const std::string& name = "archive.tvs") const { return folder_ / name; }

    // Built from machine_, which belongs to the base class and so is constructed first.
    fs::path folder_ = machine_.work() / "out";
};

TEST_F(StagedFileTest, TheDestinationAppearsOnlyWhenPublished) {
    // The staging file lies beside the destination, in the same folder, under another name.
    StagedFile staged(Dest());
    EXPECT_EQ(staged.destination(), Dest());
    EXPECT_EQ(staged.stagingPath().parent_path(), folder_);
    EXPECT_NE(staged.stagingPath(), Dest());

    staged.file().Write(AsBytes("part one, "));
    // Writes go to the staging file only; the destination name does not exist yet.
    EXPECT_FALSE(p::FileExists(Dest()));
    staged.file().Write(AsBytes("part two"));
    EXPECT_FALSE(p::FileExists(Dest()));
    // The partial file is not open to readers.
    EXPECT_EQ(OpenError(staged.stagingPath(), Access::kRead, p::kShareAll),
              p::kErrorSharingViolation);

    staged.Publish();
    EXPECT_EQ(ReadFileBytes(Dest()), "part one, part two");
    // After publishing only the destination remains, and the staging name is gone.
    EXPECT_FALSE(p::FileExists(staged.stagingPath()));
    EXPECT_EQ(FolderContents(folder_), std::vector<std::string>{"archive.tvs"});
}

TEST_F(StagedFileTest, UnpublishedWorkLeavesNothingBehind) {
    {
        // Destroying an unpublished StagedFile removes its staging file.
        StagedFile staged(Dest());
        staged.file().Write(AsBytes("abandoned"));
        EXPECT_TRUE(p::FileExists(staged.stagingPath()));
    }
    EXPECT_EQ(FolderContents(folder_), std::vector<std::string>{});

    StagedFile discarded(Dest());
    discarded.file().Write(AsBytes("discarded"));
    // Discard does the same before destruction.
    discarded.Discard();
    EXPECT_EQ(FolderContents(folder_), std::vector<std::string>{});
}

TEST_F(StagedFileTest, NeverReplacesAFile) {
    WriteFileBytes(Dest(), "existing");
    // Construction already fails with ERROR_FILE_EXISTS when the destination exists.
    EXPECT_EQ(ErrorOf([&] { StagedFile staged(Dest()); }), p::kErrorFileExists);

    // A file that appears while the staged one is written wins.
    StagedFile staged(Dest("late.tvs"));
    staged.file().Write(AsBytes("mine"));
    WriteFileBytes(Dest("late.tvs"), "theirs");
    // Publish also refuses when the name appears later. It keeps the other file and removes its
    // own staging file, so only the two named files remain.
    EXPECT_EQ(ErrorOf([&] { staged.Publish(); }), p::kErrorFileExists);
    EXPECT_EQ(ReadFileBytes(Dest("late.tvs")), "theirs");
    EXPECT_EQ(FolderContents(folder_), (std::vector<std::string>{"archive.tvs", "late.tvs"}));
}

TEST_F(StagedFileTest, OfTwoWritersOfOneNameTheFirstToPublishWins) {
    StagedFile first(Dest());
    StagedFile second(Dest());
    // Two writers of one name get separate staging files. The later Publish fails and its staging
    // file is gone, even while first is still alive.
    EXPECT_NE(first.stagingPath(), second.stagingPath());
    first.file().Write(AsBytes("first"));
    second.file().Write(AsBytes("second"));
    second.Publish();
    EXPECT_EQ(ErrorOf([&] { first.Publish(); }), p::kErrorFileExists);
    EXPECT_EQ(ReadFileBytes(Dest()), "second");
    EXPECT_EQ(FolderContents(folder_), std::vector<std::string>{"archive.tvs"});
}

TEST_F(StagedFileTest, AttributesSetWhileStagedTravelWithTheFile) {
    StagedFile staged(Dest());
    staged.file().Write(AsBytes("sealed"));
    // Attributes set by path on the staging file, read-only included, survive the publish.
    ASSERT_TRUE(p::SetFileAttributes(staged.stagingPath(), p::kAttrReadOnly | p::kAttrArchive));
    staged.Publish();
    EXPECT_EQ(p::GetFileAttributes(Dest()), p::kAttrReadOnly | p::kAttrArchive);
    EXPECT_EQ(ReadFileBytes(Dest()), "sealed");
}

TEST_F(StagedFileTest, AStagingFolderPublishesWhatAnotherWriterMadeAndDropsTheRest) {
    fs::path staging;
    {
        // StagingFolder makes a folder with a staging name inside the given folder. Files written
        // into it can be published one by one, and whatever is left is removed when the
        // StagingFolder is destroyed.
        p::StagingFolder folder(folder_);
        staging = folder.path();
        EXPECT_EQ(staging.parent_path(), folder_);
        EXPECT_TRUE(p::IsStagingName(staging));
        WriteFileBytes(staging / "made.txt", "complete");
        WriteFileBytes(staging / "left.txt", "half");
        ASSERT_TRUE(p::SetFileAttributes(staging / "made.txt", p::kAttrReadOnly));
        WriteFileBytes(Dest("taken.txt"), "theirs");
        // A refused publish to an existing name leaves the file in place for a second try under a
        // free name.
        EXPECT_EQ(ErrorOf([&] { folder.Publish(staging / "made.txt", Dest("taken.txt")); }),
                  p::kErrorFileExists);
        folder.Publish(staging / "made.txt", Dest("made.txt"));
    }
    EXPECT_EQ(ReadFileBytes(Dest("made.txt")), "complete");
    EXPECT_EQ(p::GetFileAttributes(Dest("made.txt")), p::kAttrReadOnly);
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(FolderContents(folder_), (std::vector<std::string>{"made.txt", "taken.txt"}));

    // Names of this layer's staging files and folders, and names that only look alike.
    StagedFile staged(Dest());
    EXPECT_TRUE(p::IsStagingName(staged.stagingPath()));
    // Each look-alike differs from a staging name in one way: it is the plain destination name,
    // has a three-character suffix, has text before the dot, or uses upper-case letters.
    for (const char* name :
         {"archive.tvs", ".partial-abc", "x.partial-abcdefgh", ".partial-ABCDEFGH"}) {
        EXPECT_FALSE(p::IsStagingName(name)) << name;
    }
}

TEST_F(StagedFileTest, AWriterThatDiesLeavesNoFileUnderTheName) {
    enum class Death { kExit, kKill };
    // The writer writes 64 KiB and then ends without its destructor running, either by _exit or by
    // SIGKILL.
    for (const Death death : {Death::kExit, Death::kKill}) {
        SCOPED_TRACE(death == Death::kExit ? "exits" : "is killed");
        Signal written;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                StagedFile staged(Dest());
                staged.file().Write(AsBytes(std::string(64 * 1024, 'p')));
                written.Raise();
                if (death == Death::kExit) ::_exit(0);  // no destructor runs
                for (;;)
                    ::pause();
            } catch (...) {
                ::_exit(1);
            }
        }
        ASSERT_TRUE(written.Wait());
        if (death == Death::kKill) ::kill(pid, SIGKILL);
        EXPECT_EQ(WaitFor(pid), death == Death::kExit ? 0 : 1000 + SIGKILL);
        // Even so, the destination name was never created.
        EXPECT_FALSE(p::FileExists(Dest()));

        // What the dead writer left in the folder does not stand in the way of the next one.
        StagedFile next(Dest());
        next.file().Write(AsBytes("complete"));
        next.Publish();
        EXPECT_EQ(ReadFileBytes(Dest()), "complete");
        // The destination is deleted so that the next round starts without it.
        ASSERT_TRUE(p::DeleteFile(Dest()));
    }
}

TEST_F(StagedFileTest, AModeIsExactFromTheStartAndTravelsWithTheFile) {
    struct Case {
        mode_t umask;
        uint32_t mode;
    };
    // The umasks work against the modes: under umask 0 a mode of 0600 must not widen, and under
    // umask 077 a mode of 0644 must not narrow, so the mode is set exactly rather than masked.
    for (const Case& c : {Case{0, 0600}, Case{077, 0644}}) {
        SCOPED_TRACE(c.mode);
        const mode_t previous = ::umask(c.umask);
        StagedFile staged(Dest(), p::StagingOptions{.mode = c.mode, .replace = false});
        ::umask(previous);
        EXPECT_EQ(ModeOf(staged.stagingPath()), c.mode);
        staged.file().Write(AsBytes("private"));
        staged.Publish();
        EXPECT_EQ(ModeOf(Dest()), c.mode);
        EXPECT_EQ(ReadFileBytes(Dest()), "private");
        ASSERT_TRUE(p::DeleteFile(Dest()));
    }
}

TEST_F(StagedFileTest, AReplacingFilePublishesOverTheOldOne) {
    WriteFileBytes(Dest(), "old and longer");
    // With replace set and no mode given, publishing overwrites an existing destination, which
    // stays unchanged until then.
    StagedFile staged(Dest(), p::StagingOptions{.mode = std::nullopt, .replace = true});
    staged.file().Write(AsBytes("new"));
    EXPECT_EQ(ReadFileBytes(Dest()), "old and longer");
    staged.Publish();
    EXPECT_EQ(ReadFileBytes(Dest()), "new");
    EXPECT_EQ(FolderContents(folder_), std::vector<std::string>{"archive.tvs"});
}

// ---- Files of a process's own
// ----------------------------------------------------------------------

TEST_F(FileTest, OwnFilesRefuseLinksAndCarryWin32Codes) {
    WriteFileBytes(Work("exists.txt"), "keep me");
    // The link points at an existing file, so any refusal comes from the link itself.
    fs::create_symlink(Work("exists.txt"), Work("link.txt"));
    struct Case {
        std::string name;
        uint32_t how;
        uint32_t code;
    };
    // Opening through a link fails with ERROR_CANT_RESOLVE_FILENAME, for reading or for writing;
    // create-new over an existing file fails with FILE_EXISTS.
    const std::vector<Case> cases = {
        {"missing.txt", p::kOwnRead, p::kErrorFileNotFound},
        {"no-folder/missing.txt", p::kOwnCreate | p::kOwnWrite, p::kErrorPathNotFound},
        {"link.txt", p::kOwnRead, p::kErrorCantResolveFilename},
        {"link.txt", p::kOwnWrite | p::kOwnCreate, p::kErrorCantResolveFilename},
        {"exists.txt", p::kOwnWrite | p::kOwnCreateNew, p::kErrorFileExists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { File::OpenOwn(Work(c.name), c.how); }), c.code);
    }
    EXPECT_EQ(ReadFileBytes(Work("exists.txt")), "keep me");
}

TEST_F(FileTest, OwnFilesGetTheirModeAndTellTheirStatus) {
    // Under umask 022 the explicit mode 0666 becomes 0644, while a file created without a mode
    // gets 0600.
    const mode_t previous = ::umask(022);
    File made = File::OpenOwn(Work("made.txt"), p::kOwnReadWrite | p::kOwnCreateNew, 0666);
    File privateFile = File::OpenOwn(Work("private.txt"), p::kOwnWrite | p::kOwnCreate);
    ::umask(previous);
    made.Write(AsBytes("12345"));

    const p::FileStatus status = made.Status();
    EXPECT_EQ(status.kind, p::FileStatus::Kind::kFile);
    EXPECT_EQ(status.owner, ::geteuid());
    EXPECT_EQ(status.mode, 0644u);
    EXPECT_EQ(status.size, 5u);
    EXPECT_EQ(privateFile.Status().mode, 0600u);
    // Two different files never compare as the same file.
    EXPECT_FALSE(status.SameFileAs(privateFile.Status()));

    // The mode can be set through the open handle or by path, and each change is visible to the
    // other way.
    made.SetMode(0400);
    EXPECT_EQ(ModeOf(Work("made.txt")), 0400u);
    p::SetFileMode(Work("made.txt"), 0640);
    EXPECT_EQ(made.Status().mode, 0640u);

    // A renamed file is still the one that is open; a link is itself unless followed.
    fs::rename(Work("made.txt"), Work("renamed.txt"));
    EXPECT_TRUE(p::StatusOf(Work("renamed.txt"))->SameFileAs(status));
    fs::create_symlink(Work("renamed.txt"), Work("link.txt"));
    // Passing false reports the link itself; by default the link is followed.
    EXPECT_EQ(p::StatusOf(Work("link.txt"), false)->kind, p::FileStatus::Kind::kLink);
    EXPECT_TRUE(p::StatusOf(Work("link.txt"))->SameFileAs(status));
    EXPECT_EQ(p::StatusOf(machine_.work())->kind, p::FileStatus::Kind::kFolder);
    // A missing path, or one below a regular file, has no status.
    EXPECT_FALSE(p::StatusOf(Work("made.txt")));
    EXPECT_FALSE(p::StatusOf(Work("renamed.txt/below")));
    // SetFileMode on a missing path throws FILE_NOT_FOUND.
    EXPECT_EQ(ErrorOf([&] { p::SetFileMode(Work("made.txt"), 0600); }), p::kErrorFileNotFound);
}

TEST_F(FileTest, MakeFolderTellsWhetherItMadeIt) {
    const mode_t previous = ::umask(022);
    // Both folders are made and report true; umask 022 turns 0777 into 0755.
    EXPECT_TRUE(p::MakeFolder(Work("made"), 0700));
    EXPECT_TRUE(p::MakeFolder(Work("open"), 0777));
    ::umask(previous);
    EXPECT_EQ(ModeOf(Work("made")), 0700u);
    EXPECT_EQ(ModeOf(Work("open")), 0755u);
    // An existing folder or file under the name gives false without throwing, while a missing
    // parent throws FILE_NOT_FOUND.
    EXPECT_FALSE(p::MakeFolder(Work("made"), 0700));
    WriteFileBytes(Work("file"), "x");
    EXPECT_FALSE(p::MakeFolder(Work("file"), 0700));
    EXPECT_EQ(ErrorOf([&] { p::MakeFolder(Work("no/such"), 0700); }), p::kErrorFileNotFound);
}

TEST_F(FileTest, OwnFilesAppendWithoutOverwritingEachOther) {
    // Each of the two appending handles writes at the file's current end, so interleaved writes
    // follow each other instead of overwriting from offset 0.
    File first = File::OpenOwn(Work("log.txt"), p::kOwnWrite | p::kOwnCreate | p::kOwnAppend);
    File second = File::OpenOwn(Work("log.txt"), p::kOwnWrite | p::kOwnCreate | p::kOwnAppend);
    first.Write(AsBytes("one "));
    second.Write(AsBytes("two "));
    first.Write(AsBytes("three"));
    EXPECT_EQ(ReadFileBytes(Work("log.txt")), "one two three");
}

TEST_F(FileTest, APipePlantedUnderAnOwnFileNameCannotHangTheOpen) {
    ASSERT_EQ(::mkfifo(Work("planted").c_str(), 0600), 0);
    // Opening a FIFO for reading would otherwise wait for a writer. Here the open returns, and the
    // status shows a kind other than file, folder or link.
    File file = File::OpenOwn(Work("planted"), p::kOwnRead | p::kOwnNonBlocking);
    EXPECT_EQ(file.Status().kind, p::FileStatus::Kind::kOther);
}

// The parent takes the lock, lets the child try for it and writes its line only after a while; the
// child writes its line once it has the lock. Without the lock the child's line comes first.
TEST_F(FileTest, AWholeFileLockHoldsOffOtherProcessesUntilItGoes) {
    WriteFileBytes(Work("locked.txt"), "");
    enum class Target { kFolder, kOpenFile };
    for (const Target target : {Target::kFolder, Target::kOpenFile}) {
        SCOPED_TRACE(target == Target::kFolder ? "folder" : "open file");
        const fs::path order = Work(target == Target::kFolder ? "order1.txt" : "order2.txt");
        // Declared outside the lambda, so the open file outlives the lock built on it.
        File lockedFile;
        // The lock is taken either on a folder by path or on a file that is already open; the
        // child takes its own lock the same way.
        auto takeLock = [&]() -> std::unique_ptr<p::WholeFileLock> {
            if (target == Target::kFolder) {
                return std::make_unique<p::WholeFileLock>(machine_.work());
            }
            lockedFile = File::OpenOwn(Work("locked.txt"), p::kOwnRead);
            return std::make_unique<p::WholeFileLock>(lockedFile);
        };
        auto append = [&](std::string_view line) {
            File log = File::OpenOwn(order, p::kOwnWrite | p::kOwnCreate | p::kOwnAppend);
            log.Write(AsBytes(line));
        };
        Signal started;
        auto held = takeLock();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                // Raised before the child tries for the lock, so the parent's sleep gives the
                // child time to write first if the lock failed to hold.
                started.Raise();
                const auto lock = takeLock();
                append("child\n");
            } catch (...) {
                rc = 1;
            }
            ::_exit(rc);
        }
        ASSERT_TRUE(started.Wait());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        append("parent\n");
        // Releasing the lock lets the child take it and append its line.
        held.reset();
        EXPECT_EQ(WaitFor(pid), 0);
        EXPECT_EQ(ReadFileBytes(order), "parent\nchild\n");
    }
    // Locking a missing path throws FILE_NOT_FOUND.
    EXPECT_EQ(ErrorOf([&] { p::WholeFileLock lock(Work("missing")); }), p::kErrorFileNotFound);
}

// ---- Mapped files
// ---------------------------------------------------------------------------------

TEST_F(FileTest, AMappedFileShowsItsBytesInPlace) {
    // Ten bytes including an embedded zero, so the comparison shows the mapping is byte-exact.
    WriteFileBytes(Work("image.bin"), std::string("MZ\0payload", 10));
    p::MappedFile mapped = p::MappedFile::Open(Work("image.bin"));
    // The mapping outlives the name and moves to its new owner.
    ASSERT_TRUE(p::DeleteFile(Work("image.bin")));
    const p::MappedFile moved = std::move(mapped);
    // The moved-from mapping shows no bytes.
    EXPECT_TRUE(mapped.bytes().empty());
    const auto bytes = moved.bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
              std::string("MZ\0payload", 10));

    WriteFileBytes(Work("empty.bin"), "");
    // An empty file maps to no bytes without failing.
    EXPECT_TRUE(p::MappedFile::Open(Work("empty.bin")).bytes().empty());
    // image.bin was deleted above, so opening it fails.
    EXPECT_EQ(ErrorOf([&] { p::MappedFile::Open(Work("image.bin")); }), p::kErrorFileNotFound);
    // A folder is refused with ACCESS_DENIED.
    EXPECT_EQ(ErrorOf([&] { p::MappedFile::Open(machine_.work()); }), p::kErrorAccessDenied);
}

}  // namespace
