// The handler registrations of self-decrypting files: what binfmt_misc is told, the desktop files,
// and removal of only this installation's handlers.

#include "file_handlers.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QXmlStreamReader>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "stub_template.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::WriteFileBytes;

// Each test gets its own temporary machine root, and a report stream that the handler functions
// write their progress lines into.
class FileHandlersTest : public ::testing::Test {
protected:
    // The binfmt folder is passed in, so tests that must not touch the kernel can point it at a
    // folder under the root that nothing creates. The process id in the name keeps two runs on one
    // machine from sharing a kernel entry name.
    HandlerPlaces Places(const fs::path& binfmt) const {
        HandlerPlaces places;
        places.dataHome = root_.root() / "data";
        places.binfmtFolder = binfmt;
        places.name = "tarvos-sealstub-test-" + std::to_string(::getpid());
        return places;
    }
    // The path the registrations name as the stub program; the tests compare the written entries
    // against it.
    fs::path Stub() const { return root_.root() / "product" / "SealStub.exe"; }

    tarvos::testing::TempMachineRoot root_;
    std::ostringstream report_;
};

// Applies a binfmt_misc magic and mask to bytes, as the kernel does.
bool BinfmtMatches(const std::string& registration, const std::string& bytes) {
    // Splits the registration on ':' after dropping its leading ':'. A field is pushed only when a
    // ':' follows it, so the line's trailing ':' is what pushes the last field. For
    // ":n:M:0:m:k:i:" the fields are n, M, 0, m, k, i, so index 2 is the offset, 3 the magic and 4
    // the mask.
    std::vector<std::string> fields;
    std::string field;
    for (const char c : registration.substr(1)) {
        if (c == ':') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // Turns "\xHH" escapes into bytes, four characters per byte, reading the two hex digits after
    // the "\x". The condition allows i only while a whole four-character group remains, so
    // "\xab\xcd" yields bytes 0xab and 0xcd with i at 0 and 4.
    auto unescape = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i + 3 < text.size() + 1; i += 4) {
            out += char(std::stoi(text.substr(i + 2, 2), nullptr, 16));
        }
        return out;
    };
    const std::string magic = unescape(fields.at(3));
    const std::string mask = unescape(fields.at(4));
    const size_t offset = std::stoul(fields.at(2));
    // Input shorter than the offset plus the magic never matches. This is what rejects the bare
    // two-byte input below even though its bytes agree with the magic's start.
    if (bytes.size() < offset + magic.size()) return false;
    for (size_t i = 0; i < magic.size(); ++i) {
        // Compares only the bits set in the mask: XOR leaves a bit set wherever the file differs
        // from the magic, and the mask clears the bits that may differ.
        if (((bytes[offset + i] ^ magic[i]) & mask[i]) != 0) return false;
    }
    return true;
}

TEST_F(FileHandlersTest, BinfmtRuleMatchesStubsAndNothingElse) {
    const std::string line = BinfmtRegistration("tarvos-sealstub", "/opt/tarvos/SealStub.exe");
    // The line must begin with the name, type M, offset 0 and the magic's first bytes, and end
    // with the interpreter followed by an empty flags field.
    EXPECT_TRUE(line.starts_with(":tarvos-sealstub:M:0:\\x4d\\x5a")) << line;
    EXPECT_TRUE(line.ends_with(":/opt/tarvos/SealStub.exe:")) << line;

    const auto image = stubgen::BuildStubTemplate();
    const std::string stub(reinterpret_cast<const char*>(image.data()), image.size());
    EXPECT_TRUE(BinfmtMatches(line, stub));
    std::string otherExe = stub;
    // This copy differs from the stub only in six bytes at the signature offset. It must not
    // match, so the rule has to reach those bytes and cannot test only the common start.
    otherExe.replace(stubgen::kSignatureOffset, 6, "This p");
    EXPECT_FALSE(BinfmtMatches(line, otherExe));
    EXPECT_FALSE(BinfmtMatches(line, "MZ"));
}

// The binfmt folder does not exist, so only the desktop and MIME files are written and the report
// says binfmt was not registered.
TEST_F(FileHandlersTest, DesktopHandlerIsWrittenAndRemovedOnlyForItsOwnProgram) {
    const HandlerPlaces places = Places(root_.root() / "no-binfmt");
    RegisterFileHandlers(Stub(), places, report_);
    const fs::path desktop = places.dataHome / "applications" / (places.name + ".desktop");
    const fs::path mime = places.dataHome / "mime" / "packages" / (places.name + ".xml");
    EXPECT_EQ(ReadFileBytes(desktop), DesktopEntry(Stub()));
    EXPECT_NE(ReadFileBytes(mime).find("value=\"Tarvos SealStub\""), std::string::npos);
    EXPECT_NE(report_.str().find("binfmt   not registered"), std::string::npos) << report_.str();

    // Removal that names a different stub path leaves the desktop file in place: only entries
    // whose program is the given one are removed.
    RemoveFileHandlers(root_.root() / "elsewhere" / "SealStub.exe", places, report_);
    EXPECT_TRUE(fs::exists(desktop));
    RemoveFileHandlers(Stub(), places, report_);
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_FALSE(fs::exists(mime));
}

// The MIME type the desktop's database gives a file, asked of Qt in a child process that sees only
// the test's data folder.
std::string MimeTypeOf(const fs::path& dataHome, const fs::path& file) {
    std::string answer;
    // Runs in a forked child, so the XDG variables and the MIME database Qt loads never reach the
    // test process or later tests. XDG_DATA_DIRS is replaced as well, so the system's data folders
    // are not searched.
    const auto result = tarvos::testing::RunInChild([&] {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", dataHome.c_str(), 1);
        const std::string name = QMimeDatabase()
                                     .mimeTypeForFile(QString::fromStdString(file.string()))
                                     .name()
                                     .toStdString();
        // The answer crosses back from the child as int64_t values, one per character, and is
        // rebuilt into a string below.
        std::vector<int64_t> bytes(name.begin(), name.end());
        return bytes;
    });
    // If the child does not return a result, the answer stays an empty string.
    if (result) answer.assign(result->begin(), result->end());
    return answer;
}

TEST_F(FileHandlersTest, EncryptedFilesAreKnownByTheirMarkerAndEnding) {
    const HandlerPlaces places = Places(root_.root() / "no-binfmt");
    RegisterFileHandlers(Stub(), places, report_);
    const fs::path packages = places.dataHome / "mime" / "packages" / (places.name + ".xml");
    // Reads the whole package file and fails on malformed XML before any check depends on
    // update-mime-database.
    QXmlStreamReader xml(QByteArray::fromStdString(ReadFileBytes(packages)));
    while (!xml.atEnd())
        xml.readNext();
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Without mime.cache, Qt cannot see the new type, so the lookups below are skipped rather than
    // failed.
    if (!fs::exists(places.dataHome / "mime" / "mime.cache")) {
        GTEST_SKIP() << "update-mime-database is not installed";
    }
    const fs::path folder = root_.root() / "files";
    // A record of each plain kind, the marker little-endian at the start.
    WriteFileBytes(folder / "kind2", std::string("\x02\xD6\xEB\xF8", 4) + std::string(64, 'x'));
    WriteFileBytes(folder / "kind4", std::string("\x04\xD6\xEB\xF8", 4) + std::string(64, 'x'));
    // Kind 1 carries the same marker, yet must not be typed as encrypted; the message below gives
    // the reason.
    WriteFileBytes(folder / "kind1", std::string("\x01\xD6\xEB\xF8", 4) + std::string(64, 'x'));
    // The ending alone decides here: the content has no marker at all.
    WriteFileBytes(folder / "notes.txt.trv", "whatever it holds");
    WriteFileBytes(folder / "plain", "just text\n");
    EXPECT_EQ(MimeTypeOf(places.dataHome, folder / "kind2"), kEncryptedMimeType);
    EXPECT_EQ(MimeTypeOf(places.dataHome, folder / "kind4"), kEncryptedMimeType);
    EXPECT_EQ(MimeTypeOf(places.dataHome, folder / "notes.txt.trv"), kEncryptedMimeType);
    EXPECT_NE(MimeTypeOf(places.dataHome, folder / "kind1"), kEncryptedMimeType)
        << "a payload record only lives inside a self-decrypting file";
    EXPECT_NE(MimeTypeOf(places.dataHome, folder / "plain"), kEncryptedMimeType);

    RemoveFileHandlers(Stub(), places, report_);
    EXPECT_FALSE(fs::exists(packages));
}

// Each path holds something a handler line cannot carry, or is relative. A ':' would split a
// binfmt field, as the parser above shows; the others carry a '$', a quote or a newline. Every one
// is refused.
TEST_F(FileHandlersTest, PathsAHandlerCannotCarryAreNotRegistered) {
    const HandlerPlaces places = Places(root_.root() / "no-binfmt");
    for (const char* path : {"/opt/a:b/SealStub.exe", "/opt/$HOME/SealStub.exe",
                             "/opt/a\"b/SealStub.exe", "/opt/a\nb/SealStub.exe", "SealStub.exe"}) {
        RegisterFileHandlers(path, places, report_);
    }
    // Not even the data folder is created, so refusal happens before anything is written.
    EXPECT_FALSE(fs::exists(places.dataHome));
}

bool KernelHasBinfmtMisc() {
    std::ifstream filesystems("/proc/filesystems");
    std::string line;
    while (std::getline(filesystems, line)) {
        // Each line of /proc/filesystems ends with a tab and a filesystem type, so the suffix test
        // matches the type exactly.
        if (line.ends_with("\tbinfmt_misc")) return true;
    }
    return false;
}

// Removes a kernel entry left behind by a failed step, so that no run leaves a handler registered.
class KernelEntryCleanup {
public:
    explicit KernelEntryCleanup(fs::path entry) : entry_(std::move(entry)) {}
    ~KernelEntryCleanup() {
        // Writing -1 to an entry removes it from binfmt_misc. The object lives inside the child,
        // so it still runs in the child's mount namespace and reaches the same entry.
        if (fs::exists(entry_)) std::ofstream(entry_) << "-1";
    }
    // Copying is deleted, so exactly one object ever writes the removal.
    KernelEntryCleanup(const KernelEntryCleanup&) = delete;
    KernelEntryCleanup& operator=(const KernelEntryCleanup&) = delete;

private:
    fs::path entry_;
};

// Against the kernel itself, with an entry of the test's own name that is removed again. When
// binfmt_misc is not mounted, a child mounts it in a mount namespace of its own, so the machine's
// mounts stay as they were (the entries themselves are the kernel's, seen in every namespace).
TEST_F(FileHandlersTest, KernelEntryIsRegisteredAndRemoved) {
    if (::geteuid() != 0) GTEST_SKIP() << "registering with binfmt_misc needs root";
    if (!KernelHasBinfmtMisc()) GTEST_SKIP() << "this kernel has no binfmt_misc";
    const fs::path binfmt = "/proc/sys/fs/binfmt_misc";
    const HandlerPlaces places = Places(binfmt);
    // The child sets each step to 1 only when that step succeeded, and the parent reports the
    // first one that did not.
    enum Step : int64_t { kMounted, kRegistered, kNamesTheStub, kRemoved, kSteps };
    const auto steps = tarvos::testing::RunInChild([&]() -> std::vector<int64_t> {
        std::vector<int64_t> done(kSteps, 0);
        // A writable register file means binfmt_misc is already mounted and usable. Otherwise the
        // child unshares its mounts and makes them all private, so its own mount of binfmt_misc
        // does not propagate back. Any failure returns all steps at 0.
        if (::access((binfmt / "register").c_str(), W_OK) != 0 &&
            (::unshare(CLONE_NEWNS) != 0 ||
             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount("binfmt_misc", binfmt.c_str(), "binfmt_misc", 0, nullptr) != 0)) {
            return done;
        }
        done[kMounted] = 1;
        // Declared before registering, so the entry is removed even if a later step fails or the
        // child leaves early.
        const KernelEntryCleanup cleanup(binfmt / places.name);
        RegisterFileHandlers(Stub(), places, report_);
        done[kRegistered] = fs::exists(binfmt / places.name);
        if (done[kRegistered]) {
            const std::string entry = ReadFileBytes(binfmt / places.name);
            // The kernel's entry file shows the interpreter on a line beginning "interpreter ".
            done[kNamesTheStub] = entry.find("interpreter " + Stub().string()) != std::string::npos;
        }
        RemoveFileHandlers(Stub(), places, report_);
        done[kRemoved] = !fs::exists(binfmt / places.name);
        return done;
    });
    // No value means the child did not finish normally; the size check guards the indexing below.
    ASSERT_TRUE(steps.has_value());
    ASSERT_EQ(steps->size(), size_t(kSteps));
    ASSERT_EQ((*steps)[kMounted], 1) << "binfmt_misc could not be mounted";
    EXPECT_EQ((*steps)[kRegistered], 1);
    EXPECT_EQ((*steps)[kNamesTheStub], 1);
    EXPECT_EQ((*steps)[kRemoved], 1);
}

}  // namespace
}  // namespace tarvos::setup
