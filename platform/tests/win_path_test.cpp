/*
 * Tests the mapping between Windows paths and host paths against a temporary machine root. The
 * drive table comes from a "drives" file under the root, or defaults to C: under the root and Z:
 * at the host root. ToHostPath is checked for normalising, keeping ".." inside a drive, prefixes,
 * the device table and errors. ToWindowsPath is checked for choosing the drive that holds a host
 * path. SplitPath and FileNameOf are plain string helpers. ToHostPath reports failure by throwing
 * SystemError, which HostPathError turns into a code.
 */
#include "platform/win_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "platform/win_error.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
using tarvos::platform::Drive;
using tarvos::platform::DriveTable;
using tarvos::platform::DriveType;
using tarvos::platform::FileNameOf;
using tarvos::platform::FindDrive;
using tarvos::platform::PathParts;
using tarvos::platform::SplitPath;
using tarvos::platform::SystemError;
using tarvos::platform::ToHostPath;
using tarvos::platform::ToWindowsPath;
using tarvos::platform::WideToUtf8;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WriteFileBytes;

// A fresh machine_ is built for each test; the functions under test read that root themselves, as
// the tests show by writing files under it and seeing the effect.
class WinPathTest : public ::testing::Test {
protected:
    void WriteDrives(std::string_view table) const {
        WriteFileBytes(machine_.root() / "drives", table);
    }

    // Expands "<root>" in a host path written by a test case.
    std::string Host(std::string text) const {
        const std::string marker = "<root>";
        if (const auto at = text.find(marker); at != std::string::npos) {
            text.replace(at, marker.size(), machine_.root().string());
        }
        return text;
    }

    // The error code ToHostPath reports for a path, or 0 when it maps.
    static uint32_t HostPathError(std::u16string_view windowsPath) {
        // Any other exception type passes through and fails the test; a path that maps gives 0.
        try {
            ToHostPath(windowsPath);
        } catch (const SystemError& e) {
            return e.code();
        }
        return 0;
    }

    TempMachineRoot machine_;
};

// ---- Drive table
// ----------------------------------------------------------------------------------

TEST_F(WinPathTest, WithoutATableCIsUnderTheRootAndZIsTheHostRoot) {
    // With no drives file there are exactly two drives: C: at machine_.driveC() and Z: at "/",
    // both fixed.
    const auto drives = DriveTable();
    ASSERT_EQ(drives.size(), 2u);

    const auto c = FindDrive(u'C');
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->letter, u'C');
    EXPECT_EQ(c->target, machine_.driveC());
    EXPECT_EQ(c->type, DriveType::kFixed);

    const auto z = FindDrive(u'Z');
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(z->target, fs::path("/"));
    EXPECT_EQ(z->type, DriveType::kFixed);

    // Letters are found in either case and reported in upper case.
    const auto lower = FindDrive(u'c');
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->letter, u'C');
    // D: is not among the defaults, so the lookup gives an empty optional rather than throwing.
    EXPECT_FALSE(FindDrive(u'D').has_value());
}

TEST_F(WinPathTest, TableFileReplacesTheDefaults) {
    // Each line holds a letter, a target, an optional type and an optional file system. Blank
    // lines, comments, lines whose first field is not one letter and a colon, and lines without a
    // target are skipped, so only C: to I: become drives. A relative target is joined to the root
    // and an absolute one kept. A lowercase letter is upper-cased. A missing type reads as fixed
    // and an unknown one as unknown.
    WriteDrives(
        "# letter  target          type       file system\n"
        "C: system_disk fixed NTFS\n"
        "\n"
        "d: /mnt/data remote\n"
        "E: media/stick removable FAT32\n"
        "F: disc cdrom CDFS\n"
        "G: scratch ramdisk\n"
        "H: odd floppy-drive\n"
        "I: plain\n"
        "not-a-drive /x\n"
        "JK: /x\n"
        "1: /x\n"
        "L:\n");

    struct Expected {
        char16_t letter;
        fs::path target;
        DriveType type;
        std::string fileSystem;
    };
    const fs::path root = machine_.root();
    const std::vector<Expected> expected = {
        {u'C', root / "system_disk", DriveType::kFixed, "NTFS"},
        {u'D', "/mnt/data", DriveType::kRemote, ""},
        {u'E', root / "media/stick", DriveType::kRemovable, "FAT32"},
        {u'F', root / "disc", DriveType::kCdRom, "CDFS"},
        {u'G', root / "scratch", DriveType::kRamDisk, ""},
        {u'H', root / "odd", DriveType::kUnknown, ""},
        {u'I', root / "plain", DriveType::kFixed, ""},
    };

    // The table keeps the file's order, so entry i matches the i-th valid line.
    const auto drives = DriveTable();
    ASSERT_EQ(drives.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(WideToUtf8(std::u16string(1, expected[i].letter)));
        EXPECT_EQ(drives[i].letter, expected[i].letter);
        EXPECT_EQ(drives[i].target, expected[i].target);
        EXPECT_EQ(drives[i].type, expected[i].type);
        EXPECT_EQ(drives[i].fileSystem, expected[i].fileSystem);
    }
    // Z: is gone once a table exists that does not list it.
    EXPECT_FALSE(FindDrive(u'Z').has_value());
    EXPECT_EQ(ToHostPath(u"C:\\boot.ini"), root / "system_disk" / "boot.ini");
    EXPECT_EQ(ToHostPath(u"D:\\a\\b"), fs::path("/mnt/data/a/b"));
}

// ---- Windows path to host path
// --------------------------------------------------------------------

struct HostCase {
    std::u16string windows;
    std::string host;  // "<root>" stands for the machine root
};

TEST_F(WinPathTest, MapsWindowsPathsToHostPaths) {
    // Separators of either kind are accepted, runs of them collapse and a trailing one is dropped.
    // "." and ".." are resolved, and ".." at the drive's folder stays there, so
    // C:\..\..\..\etc\passwd stays under drive_c. The drive-relative form C:..\x is treated as
    // rooted at the drive. Case is kept as written.
    const std::vector<HostCase> cases = {
        {u"C:\\work\\a.txt", "<root>/drive_c/work/a.txt"},
        {u"C:/work/a.txt", "<root>/drive_c/work/a.txt"},
        {u"C:\\work/sub\\a.txt", "<root>/drive_c/work/sub/a.txt"},
        {u"c:\\Work\\A.TXT", "<root>/drive_c/Work/A.TXT"},
        {u"C:\\", "<root>/drive_c"},
        {u"C:", "<root>/drive_c"},
        {u"C:\\\\work\\\\\\a.txt\\", "<root>/drive_c/work/a.txt"},
        {u"C:\\a\\.\\b\\..\\c", "<root>/drive_c/a/c"},
        {u"C:\\a\\b\\..\\..", "<root>/drive_c"},
        // ".." never climbs out of the drive's folder.
        {u"C:\\..", "<root>/drive_c"},
        {u"C:\\..\\..\\..\\etc\\passwd", "<root>/drive_c/etc/passwd"},
        {u"C:\\a\\..\\..\\b", "<root>/drive_c/b"},
        {u"C:..\\machine.conf", "<root>/drive_c/machine.conf"},
        {u"Z:\\etc\\hosts", "/etc/hosts"},
        {u"z:/..\\etc", "/etc"},
        {u"Z:\\", "/"},
        // Absolute POSIX paths pass through.
        {u"/etc/hosts", "/etc/hosts"},
        {u"/", "/"},
        // The long-path prefix is dropped.
        {u"\\\\?\\C:\\work\\a.txt", "<root>/drive_c/work/a.txt"},
        {u"\\\\?\\Z:\\tmp", "/tmp"},
        {u"\\\\.\\C:\\work\\a.txt", "<root>/drive_c/work/a.txt"},
        // Names outside ASCII travel as UTF-8.
        {u"C:\\Gr\u00FC\u00DFe\\\u65E5\u672C.txt",
         "<root>/drive_c/Gr\xC3\xBC\xC3\x9F"
         "e/\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        // Relative paths stay relative (to the working folder).
        {u"sub\\file.txt", "sub/file.txt"},
        {u"file.txt", "file.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.windows));
        // Compared as strings, so the exact spelling of the result is checked, not only path
        // equality.
        EXPECT_EQ(ToHostPath(c.windows).string(), Host(c.host));
    }
}

TEST_F(WinPathTest, TargetsOfTheTableAreUsedAndRelativeOnesTakenFromTheRoot) {
    // D: has a target relative to the root and Y: an absolute one; ".." stops at D:'s own folder,
    // not at the root.
    WriteDrives("C: drive_c\nD: volumes/data\nY: /srv/shared remote\n");
    EXPECT_EQ(ToHostPath(u"D:\\x\\y.bin"), machine_.root() / "volumes/data/x/y.bin");
    EXPECT_EQ(ToHostPath(u"D:\\..\\..\\y.bin"), machine_.root() / "volumes/data/y.bin");
    EXPECT_EQ(ToHostPath(u"y:\\x"), fs::path("/srv/shared/x"));
}

struct ErrorCase {
    std::u16string windows;
    uint32_t code;
};

// A drive letter without an entry, or an empty path, gives path-not-found. A form with no host
// folder at all gives invalid-name: UNC shares, the device namespace, volume GUIDs, a bare prefix,
// a prefixed bare drive, or the prefix written with forward slashes.
TEST_F(WinPathTest, RejectsPathsThatNameNoDriveOfThisMachine) {
    const std::vector<ErrorCase> cases = {
        {u"D:\\x", tarvos::platform::kErrorPathNotFound},
        {u"q:", tarvos::platform::kErrorPathNotFound},
        {u"\\\\?\\D:\\x", tarvos::platform::kErrorPathNotFound},
        {u"", tarvos::platform::kErrorPathNotFound},
        // Network and device paths have no host folder.
        {u"\\\\server\\share\\file.txt", tarvos::platform::kErrorInvalidName},
        {u"\\\\server", tarvos::platform::kErrorInvalidName},
        {u"\\\\server/share", tarvos::platform::kErrorInvalidName},
        {u"//server/share/file.txt", tarvos::platform::kErrorInvalidName},
        {u"\\\\?\\UNC\\server\\share\\file.txt", tarvos::platform::kErrorInvalidName},
        {u"\\\\.\\PhysicalDrive0", tarvos::platform::kErrorInvalidName},
        {u"\\\\.\\pipe\\tarvos", tarvos::platform::kErrorInvalidName},
        {u"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x",
         tarvos::platform::kErrorInvalidName},
        {u"\\\\?\\", tarvos::platform::kErrorInvalidName},
        {u"\\\\?\\C:", tarvos::platform::kErrorInvalidName},  // the volume, not its folder
        {u"\\\\.\\C:", tarvos::platform::kErrorInvalidName},
        {u"//?/C:/work", tarvos::platform::kErrorInvalidName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.windows));
        EXPECT_EQ(HostPathError(c.windows), c.code);
    }
}

TEST_F(WinPathTest, DevicePathsReachTheFoldersOfTheDeviceTable) {
    // Each device line is a name and a target; a relative target is taken from the root, as for
    // drives.
    WriteFileBytes(machine_.root() / "devices",
                   "# shown disks\ntrvPSDVDisk /mnt/coffer\ntrvPSDVDiskTemp vdisk/1/drive\n");
    struct DeviceCase {
        std::string host;  // "<root>" stands for the machine root
        std::u16string windows;
    };
    const std::vector<DeviceCase> cases = {
        {"/mnt/coffer", u"\\\\.\\trvPSDVDisk"},
        {"/mnt/coffer", u"\\\\.\\trvPSDVDisk\\"},
        {"/mnt/coffer/a/b.txt", u"\\\\?\\trvpsdvdisk\\a\\b.txt"},
        {"/mnt/coffer/b.txt", u"\\\\?\\TRVPSDVDISK\\a\\..\\..\\b.txt"},
        {"<root>/vdisk/1/drive/x", u"\\\\?\\trvpsdvdiskTemp\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.windows));
        EXPECT_EQ(ToHostPath(c.windows), fs::path(Host(c.host)));
    }
    // A name is matched whole, and only behind a device prefix.
    const std::vector<ErrorCase> refused = {
        {u"\\\\?\\trvpsdvdiskTem\\x", tarvos::platform::kErrorInvalidName},
        {u"\\\\?\\trvpsdvdiskTempX\\x", tarvos::platform::kErrorInvalidName},
        {u"\\\\trvpsdvdisk\\x", tarvos::platform::kErrorInvalidName},
        {u"//?/trvpsdvdisk/x", tarvos::platform::kErrorInvalidName},
        {u"\\\\.\\#", tarvos::platform::kErrorInvalidName},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(WideToUtf8(c.windows));
        EXPECT_EQ(HostPathError(c.windows), c.code);
    }
}

// A table without C: or Z: removes those drives too, so only D: maps.
TEST_F(WinPathTest, ADriveLeftOutOfTheTableIsNotFound) {
    WriteDrives("D: data\n");
    EXPECT_EQ(HostPathError(u"C:\\work"), tarvos::platform::kErrorPathNotFound);
    EXPECT_EQ(HostPathError(u"Z:\\etc"), tarvos::platform::kErrorPathNotFound);
    EXPECT_EQ(HostPathError(u"D:\\x"), 0u);
}

// The table is kept between calls once its file has settled; a change of any kind must still be
// seen at once: rewritten in place with the same size, replaced by a rename, removed.
TEST_F(WinPathTest, EveryChangeOfTheTableIsSeenAtOnceEvenWhenItWasKept) {
    // The sleep must come after this write and before the first lookup; otherwise the file is
    // still within its last second and every call rereads it, so the later checks would pass
    // without testing the kept table.
    WriteDrives("D: data_1\n");
    // A table whose file changed within the last second is read again every time; this one is
    // older, so it is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Called twice, so the second call can be answered from the kept table.
    EXPECT_EQ(ToHostPath(u"D:\\x"), machine_.root() / "data_1" / "x");
    EXPECT_EQ(ToHostPath(u"D:\\x"), machine_.root() / "data_1" / "x");

    // data_1 and data_2 have the same length, so a check on the file's size alone would miss this
    // rewrite.
    WriteDrives("D: data_2\n");  // same size, same file
    EXPECT_EQ(ToHostPath(u"D:\\x"), machine_.root() / "data_2" / "x");

    const fs::path next = machine_.root() / "drives.next";
    WriteFileBytes(next, "E: data_3\n");
    // A rename puts a new file in place under the same name; the kept D: must vanish and E:
    // appear.
    fs::rename(next, machine_.root() / "drives");
    EXPECT_EQ(HostPathError(u"D:\\x"), tarvos::platform::kErrorPathNotFound);
    EXPECT_EQ(ToHostPath(u"E:\\x"), machine_.root() / "data_3" / "x");

    // Without the file the defaults come back, so C: maps under drive_c again.
    fs::remove(machine_.root() / "drives");
    EXPECT_EQ(ToHostPath(u"C:\\x"), machine_.root() / "drive_c" / "x");
}

// ---- Host path to Windows path
// --------------------------------------------------------------------

struct WindowsCase {
    std::string host;  // "<root>" stands for the machine root
    std::u16string windows;
};

TEST_F(WinPathTest, NamesHostPathsByTheDriveThatHoldsThem) {
    // Z: at "/" also holds the machine root, so the root's own Windows form is Z: plus the root
    // with slashes turned to backslashes, e.g. /tmp/m gives Z:\tmp\m.
    const std::u16string rootWin = u"Z:" + [&] {
        std::u16string s = tarvos::platform::Utf8ToWide(machine_.root().string());
        for (auto& ch : s) {
            if (ch == u'/') ch = u'\\';
        }
        return s;
    }();
    // After "." and ".." are resolved, a path belongs to the drive whose folder contains it whole
    // component by whole component, not by string prefix, so drive_cx falls to Z:. A trailing
    // slash is dropped, and a drive's own folder gives C:\.
    const std::vector<WindowsCase> cases = {
        {"<root>/drive_c/work/a.txt", u"C:\\work\\a.txt"},
        {"<root>/drive_c/work/", u"C:\\work"},
        {"<root>/drive_c", u"C:\\"},
        {"<root>/drive_c/", u"C:\\"},
        {"<root>/drive_c/work/../x/./y", u"C:\\x\\y"},
        {"/etc/hosts", u"Z:\\etc\\hosts"},
        {"/", u"Z:\\"},
        // Outside drive_c the path belongs to Z:, also for a sibling whose name only starts alike.
        {"<root>/machine.conf", rootWin + u"\\machine.conf"},
        {"<root>/drive_cx/a", rootWin + u"\\drive_cx\\a"},
        {"<root>/drive_c/../drive_cx", rootWin + u"\\drive_cx"},
        {"<root>/drive_c/\xE6\x97\xA5\xE6\x9C\xAC.txt", u"C:\\\u65E5\u672C.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Host(c.host));
        EXPECT_EQ(ToWindowsPath(Host(c.host)), c.windows);
    }
}

// The drive with the longest folder that holds the path wins in every table order; "data" and
// "database" show that the match is by whole component.
TEST_F(WinPathTest, TheLongestDriveFolderWinsWhateverTheTableOrder) {
    const std::vector<std::string> tables = {
        "C: drive_c\nD: drive_c/data\nZ: /\n",
        "D: drive_c/data\nZ: /\nC: drive_c\n",
        "Z: /\nD: drive_c/data\nC: drive_c\n",
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(table);
        WriteDrives(table);
        EXPECT_EQ(ToWindowsPath(machine_.driveC() / "data" / "f.bin"), u"D:\\f.bin");
        EXPECT_EQ(ToWindowsPath(machine_.driveC() / "data"), u"D:\\");
        EXPECT_EQ(ToWindowsPath(machine_.driveC() / "database"), u"C:\\database");
        EXPECT_EQ(ToWindowsPath(machine_.driveC() / "work"), u"C:\\work");
        EXPECT_EQ(ToWindowsPath("/usr"), u"Z:\\usr");
    }
}

// With only C:, a host path under no drive's folder comes back unchanged, still with forward
// slashes.
TEST_F(WinPathTest, APathNoDriveHoldsKeepsItsHostForm) {
    WriteDrives("C: drive_c\n");
    EXPECT_EQ(ToWindowsPath("/usr/lib/x"), u"/usr/lib/x");
}

// D: lies inside C:'s folder, so the way back must pick D: for D: paths, or the round trip would
// give C:\data\....
TEST_F(WinPathTest, WindowsPathsSurviveTheRoundTrip) {
    WriteDrives("C: drive_c\nD: drive_c/data\nE: /srv/media removable\nZ: /\n");
    const std::vector<std::u16string> paths = {
        u"C:\\",
        u"C:\\work\\a.txt",
        u"C:\\Program Files\\Tarvos\\CipherCore.dll",
        u"C:\\work\\\u00E9t\u00E9 \U0001F600.txt",
        u"D:\\",
        u"D:\\archive\\2024\\x.tvs",
        u"E:\\photos",
        u"Z:\\etc\\hosts",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(WideToUtf8(path));
        EXPECT_EQ(ToWindowsPath(ToHostPath(path)), path);
    }
    // Forward slashes, "." and ".." come back in their plain form.
    EXPECT_EQ(ToWindowsPath(ToHostPath(u"c:/work/./x/../a.txt")), u"C:\\work\\a.txt");
}

// A drive whose folder is reached through a symbolic link still names the paths under it, given
// either through the link or as the folder the link resolves to.
TEST_F(WinPathTest, ADriveBehindASymlinkKeepsItsPaths) {
    // The drive's target is a link. ToHostPath keeps the link in its result, and ToWindowsPath
    // names both the link path and the folder it resolves to as C:.
    fs::create_symlink(machine_.driveC(), machine_.root() / "link_c");
    WriteDrives("C: link_c\nZ: /\n");

    const fs::path host = ToHostPath(u"C:\\work\\a.txt");
    EXPECT_EQ(host, machine_.root() / "link_c" / "work" / "a.txt");
    EXPECT_EQ(ToWindowsPath(host), u"C:\\work\\a.txt");
    EXPECT_EQ(ToWindowsPath(machine_.driveC() / "work" / "a.txt"), u"C:\\work\\a.txt");
    EXPECT_EQ(ToWindowsPath(machine_.root() / "link_c"), u"C:\\");
}

// ---- Splitting
// ------------------------------------------------------------------------------------

struct SplitCase {
    std::u16string path;
    PathParts parts;
};

// The drive is a letter and colon or empty. The directory runs through the last separator of
// either kind. The extension starts at the last dot of the final component, so the base can be
// empty, as for ".profile", or be a dot, as for "..".
TEST(SplitPathTest, SplitsLikeTheCRuntime) {
    const std::vector<SplitCase> cases = {
        {u"C:\\dir\\sub\\file.txt", {u"C:", u"\\dir\\sub\\", u"file", u".txt"}},
        {u"C:/dir/file.tar.gz", {u"C:", u"/dir/", u"file.tar", u".gz"}},
        {u"c:\\a/b\\c.d", {u"c:", u"\\a/b\\", u"c", u".d"}},
        {u"C:file.txt", {u"C:", u"", u"file", u".txt"}},
        {u"C:", {u"C:", u"", u"", u""}},
        {u"C:\\", {u"C:", u"\\", u"", u""}},
        {u"C:\\dir\\", {u"C:", u"\\dir\\", u"", u""}},
        {u"file", {u"", u"", u"file", u""}},
        {u"", {u"", u"", u"", u""}},
        // A dot in a folder name is not an extension.
        {u"\\dir.d\\file", {u"", u"\\dir.d\\", u"file", u""}},
        {u"dir.d\\", {u"", u"dir.d\\", u"", u""}},
        {u".profile", {u"", u"", u"", u".profile"}},
        {u"C:\\dir\\name.", {u"C:", u"\\dir\\", u"name", u"."}},
        {u"..", {u"", u"", u".", u"."}},
        {u"\\\\server\\share\\f.x", {u"", u"\\\\server\\share\\", u"f", u".x"}},
        {u"C:\\\u65E5\u672C\\\u30D5\u30A1\u30A4\u30EB.\u00E9xe",
         {u"C:", u"\\\u65E5\u672C\\", u"\u30D5\u30A1\u30A4\u30EB", u".\u00E9xe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        const PathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.drive, c.parts.drive);
        EXPECT_EQ(parts.directory, c.parts.directory);
        EXPECT_EQ(parts.baseName, c.parts.baseName);
        EXPECT_EQ(parts.extension, c.parts.extension);
        // The parts put back together give the path.
        EXPECT_EQ(parts.drive + parts.directory + parts.baseName + parts.extension, c.path);
    }
}

TEST(FileNameOfTest, TakesTheLastComponent) {
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"C:\\dir\\file.txt", u"file.txt"},
        {u"C:/dir/file.txt", u"file.txt"},
        {u"a\\b/c", u"c"},
        {u"a/b\\c", u"c"},
        {u"C:file.txt", u"file.txt"},
        {u"file.txt", u"file.txt"},
        {u"C:\\dir\\", u""},
        {u"C:", u""},
        {u"", u""},
        {u"\\\\server\\share\\x", u"x"},
    };
    // The end-pointer check holds only if the view points into the case's own string, so a
    // returned copy would fail it.
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(WideToUtf8(path));
        const std::u16string_view result = FileNameOf(path);
        EXPECT_EQ(result, name);
        // The name is a view into the path, not a copy.
        EXPECT_EQ(result.data() + result.size(), path.data() + path.size());
    }
}

}  // namespace
