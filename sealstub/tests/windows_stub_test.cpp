// SealStub for Windows as a recipient meets it: a file sealed on Linux by `tarvos encrypt --sfx`
// (with the 64-bit build as its template, which wine64 runs), opened under wine with the password
// typed into the stub's dialog by stub_driver.exe. And the shipped 32-bit template as objdump sees
// it, before and after a payload is joined.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "payload_resource.h"
#include "platform/process.h"
#include "stub_texts.h"
#include "testing/pe_checksum.h"
#include "testing/program_run.h"
#include "testing/scoped_environment.h"
#include "testing/temp_machine_root.h"

namespace tarvos::sealstub {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::RunOptions;
using tarvos::testing::RunProgram;
using tarvos::testing::WriteFileBytes;
using ::testing::HasSubstr;

constexpr char kPassword[] = "Tulip-4711";
constexpr char kHint[] = "the usual flower";
constexpr size_t kHintPadding = 56;

std::string Utf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c == u'\n') {
            out += "\\n";
        } else if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        } else {
            out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)),
                    char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        }
    }
    return out;
}

std::string Text(TextId id, int32_t language = kEnglish) {
    return Utf8(StubText(id, language));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string Contents(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + i / 251) & 0xFF);
    return bytes;
}

// One wine prefix for the whole run (its first boot takes seconds), and a copy of the product
// folder whose template is the 64-bit stub, so that `tarvos encrypt --sfx` seals with it.
class WineStubTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists(WINE64)) return;
        shared_ = new Shared;
        fs::copy(TARVOS_PRODUCT_DIR, shared_->product(), fs::copy_options::recursive);
        fs::copy_file(TEST_STUB, shared_->product() / "SealStubTemplate.exe",
                      fs::copy_options::overwrite_existing);
        // A server that stays for the whole run: wine programs start in a fraction of a second.
        fs::create_directories(shared_->prefix());
        platform::StartDetached(WINESERVER, {"-p"}, tarvos::testing::ProcessEnvironment(),
                                "/dev/null");
        // Without a window manager on the test's display, hiding a managed window waits two
        // seconds for the manager; unmanaged windows go at once.
        shared_->booted = RunWine({"wineboot", "-i"}) == 0 &&
                          RunWine({"reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v",
                                   "Managed", "/d", "N", "/f"}) == 0;
    }
    static void TearDownTestSuite() {
        if (shared_ != nullptr)
            platform::WaitForProcess(platform::StartProcess(WINESERVER, {"-k"}));
        delete shared_;
        shared_ = nullptr;
    }

    // Runs a wine program to its end. It writes to the test's own output, never to a pipe: the
    // session's long-lived wine processes inherit the descriptors and would hold a pipe open.
    static int RunWine(const std::vector<std::string>& arguments) {
        return platform::WaitForProcess(platform::StartProcess(WINE64, arguments));
    }

    void SetUp() override {
        if (shared_ == nullptr) GTEST_SKIP() << "wine64 is not installed: " << WINE64;
        ASSERT_TRUE(shared_->booted) << "the wine prefix did not boot";
        fs::create_directories(folder_);
    }

    // Seals name (with these contents) into name.exe.
    fs::path Seal(const std::string& name, const std::string& contents, bool withHint = true) {
        WriteFileBytes(folder_ / name, contents);
        WriteFileBytes(folder_ / "password", std::string(kPassword) + "\n");
        std::vector<std::string> arguments{"encrypt", (folder_ / name).string(), "--sfx",
                                           "--password-file", (folder_ / "password").string()};
        if (withHint) arguments.insert(arguments.end(), {"--hint", kHint});
        RunOptions options;
        options.environment =
            tarvos::testing::MachineRootEnvironment(shared_->machine.root() / "suite");
        const auto sealed = RunProgram(shared_->product() / "tarvos", arguments, options);
        EXPECT_EQ(sealed.exitCode, 0) << sealed.err;
        fs::remove(folder_ / name);
        fs::remove(folder_ / "password");
        return folder_ / (name + ".exe");
    }

    struct Session {
        int stubExit = -1;
        std::vector<std::string> driverLines;
        int driverExit = -1;
    };

    // Runs the sealed file and, beside it, the driver with these steps; environment holds
    // "NAME=value" pairs for both.
    Session Open(const fs::path& sealed, const std::vector<std::string>& steps,
                 const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        std::vector<std::unique_ptr<tarvos::testing::ScopedEnvironment>> variables;
        for (const auto& [name, value] : environment)
            variables.push_back(std::make_unique<tarvos::testing::ScopedEnvironment>(name, value));
        auto stub = std::async(std::launch::async, [&] { return RunWine({sealed.string()}); });
        // The driver's lines go to a file, as Z: maps the host's root.
        const fs::path log = folder_.parent_path() / "driver.log";
        std::string windowsLog = "Z:" + log.string();
        std::replace(windowsLog.begin(), windowsLog.end(), '/', '\\');
        std::vector<std::string> arguments{STUB_DRIVER, "out:" + windowsLog};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        Session session;
        session.driverExit = RunWine(arguments);
        session.stubExit = stub.get();
        session.driverLines = Lines(ReadFileBytes(log));
        fs::remove(log);
        return session;
    }

    struct Shared {
        tarvos::testing::TempMachineRoot machine;
        tarvos::testing::ScopedEnvironment prefixVariable{"WINEPREFIX", prefix().string()};
        tarvos::testing::ScopedEnvironment debugVariable{"WINEDEBUG", "-all"};
        // No prompts to install Mono or Gecko.
        tarvos::testing::ScopedEnvironment dllVariable{"WINEDLLOVERRIDES", "mscoree,mshtml="};
        bool booted = false;
        fs::path prefix() const { return machine.root() / "prefix"; }
        fs::path product() const { return machine.root() / "product"; }
    };
    static inline Shared* shared_ = nullptr;
    // Outside C:, reached through Z: as any folder of the host is.
    fs::path folder_ = shared_ != nullptr
                           ? shared_->machine.root() / "letters" /
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name()
                           : fs::path();
};

TEST_F(WineStubTest, ThePasswordTypedIntoTheDialogOpensTheFileBesideIt) {
    const std::string contents = Contents(70001);
    const fs::path sealed = Seal("report.pdf", contents);
    const auto session = Open(sealed, {"dialog", "press:1008", "answer:1",
                                       std::string("type:") + kPassword, "press:1", "answer:7"});
    EXPECT_EQ(session.driverExit, 0);
    EXPECT_EQ(session.stubExit, 0);
    ASSERT_EQ(session.driverLines.size(), 2u);
    EXPECT_EQ(session.driverLines[0],
              Text(TextId::kHintCaption) + "|" + kHint + std::string(kHintPadding, ' '));
    EXPECT_THAT(session.driverLines[1], HasSubstr("report.pdf.exe" + Text(TextId::kDecrypted)));
    ASSERT_TRUE(fs::exists(folder_ / "report.pdf"));
    EXPECT_EQ(ReadFileBytes(folder_ / "report.pdf"), contents);
    // Nothing else beside it: the staging file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

// A damaged record header is refused before anything is written; damaged data is told but what
// was recovered stays, as the stub on Linux does it.
struct Failure {
    const char* label;
    const char* password;
    // Bytes changed in the payload (kind 0x01: marker, name length at 4, ...); -1 for none, counted
    // from the payload's end when negative otherwise.
    int64_t damageAt;
    uint8_t damage;
    TextId message;
    bool outputStays;
};

class WineStubFailureTest : public WineStubTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(WineStubFailureTest, ShowsItsMessage) {
    const Failure& failure = GetParam();
    const fs::path sealed = Seal("notes.txt", Contents(3000), false);
    if (failure.damageAt != -1) {
        std::string image = ReadFileBytes(sealed);
        const auto payload = FindPayload(std::as_bytes(std::span(image.data(), image.size())));
        ASSERT_TRUE(payload);
        const size_t start = size_t(reinterpret_cast<const char*>(payload->data()) - image.data());
        const size_t at = failure.damageAt >= 0
                              ? start + size_t(failure.damageAt)
                              : start + payload->size() - size_t(-failure.damageAt);
        image[at] = char(image[at] ^ failure.damage);
        fs::permissions(sealed, fs::perms::owner_write, fs::perm_options::add);
        WriteFileBytes(sealed, image);
    }
    const auto session = Open(sealed, {"dialog", std::string("type:") + failure.password, "press:1",
                                       "answer:1", "closed"});
    EXPECT_EQ(session.stubExit, 0);
    ASSERT_FALSE(session.driverLines.empty());
    EXPECT_EQ(session.driverLines[0], "Tarvos|" + Text(failure.message));
    EXPECT_EQ(fs::exists(folder_ / "notes.txt"), failure.outputStays);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WineStubFailureTest,
    ::testing::Values(Failure{"WrongPassword", "Daisy-0815", -1, 0, TextId::kWrongPassword, false},
                      Failure{"TooShortPassword", "abc", -1, 0, TextId::kWrongPassword, false},
                      // The name length grows past the payload.
                      Failure{"DamagedHeader", kPassword, 7, 0x40, TextId::kSystemFailure, false},
                      // The last data byte (before the digest and the trailer).
                      Failure{"DamagedData", kPassword, -25, 0x01, TextId::kSystemFailure, true}),
    [](const auto& test) { return std::string(test.param.label); });

// The user interface language picks the texts: the dialog's and the messages'.
struct Language {
    const char* locale;
    int32_t index;
};

class WineStubLanguageTest : public WineStubTest, public ::testing::WithParamInterface<Language> {};

TEST_P(WineStubLanguageTest, DialogAndMessagesSpeakIt) {
    const Language& language = GetParam();
    const fs::path sealed = Seal("plan.odt", Contents(100), false);
    const auto session = Open(sealed, {"dialog", "texts", "type:wrong-one", "press:1", "answer:1"},
                              {{"LANG", language.locale}, {"LC_ALL", language.locale}});
    const std::vector<std::string> expected{
        Text(TextId::kHeading, language.index),
        Text(TextId::kPasswordPrompt, language.index),
        Text(TextId::kNote, language.index),
        Text(TextId::kOk, language.index),
        Text(TextId::kCancel, language.index),
        Text(TextId::kHint, language.index),
        "Tarvos|" + Text(TextId::kWrongPassword, language.index)};
    EXPECT_EQ(session.driverLines, expected);
    EXPECT_EQ(session.stubExit, 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, WineStubLanguageTest,
                         ::testing::Values(Language{"de_DE.UTF-8", 5}, Language{"ko_KR.UTF-8", 28},
                                           Language{"pt_BR.UTF-8", kEnglish}),
                         [](const auto& test) { return std::string(test.param.locale, 2); });

// ---- The shipped template -----------------------------------------------------------------------

std::string Objdump(const fs::path& image) {
    const auto result = RunProgram(OBJDUMP, {"-p", "-h", image.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// The sections as objdump lists them: name, size in memory and raw offset.
struct Section {
    std::string name;
    uint64_t size;
    uint64_t rawOffset;
};

std::vector<Section> SectionsOf(const std::string& dump) {
    std::vector<Section> sections;
    for (const std::string& line : Lines(dump)) {
        char name[16] = {};
        unsigned long long size = 0, vma = 0, lma = 0, offset = 0;
        int index = 0;
        if (std::sscanf(line.c_str(), " %d %15s %llx %llx %llx %llx", &index, name, &size, &vma,
                        &lma, &offset) == 6) {
            sections.push_back({name, size, offset});
        }
    }
    return sections;
}

std::vector<std::string> ImportsOf(const std::string& dump) {
    std::vector<std::string> dlls;
    for (const std::string& line : Lines(dump)) {
        const size_t at = line.find("DLL Name: ");
        if (at != std::string::npos) dlls.push_back(line.substr(at + 10));
    }
    return dlls;
}

uint64_t FileAlignmentOf(const std::string& dump) {
    for (const std::string& line : Lines(dump)) {
        if (line.rfind("FileAlignment", 0) == 0) return std::stoull(line.substr(13), nullptr, 16);
    }
    return 1;
}

uint32_t ChecksumOf(const std::string& dump) {
    for (const std::string& line : Lines(dump)) {
        if (line.rfind("CheckSum", 0) == 0)
            return uint32_t(std::stoul(line.substr(8), nullptr, 16));
    }
    return 0;
}

void ExpectJoinLayout(const fs::path& image) {
    const std::string dump = Objdump(image);
    EXPECT_THAT(dump, HasSubstr("file format pei-i386"));
    EXPECT_THAT(dump, HasSubstr("Magic\t\t\t010b\t(PE32)"));
    for (const std::string& dll : ImportsOf(dump)) {
        static const std::vector<std::string> kSystem{"KERNEL32.dll", "USER32.dll",   "GDI32.dll",
                                                      "ADVAPI32.dll", "SHELL32.dll",  "bcrypt.dll",
                                                      "msvcrt.dll",   "COMCTL32.dll", "ole32.dll"};
        EXPECT_THAT(kSystem, ::testing::Contains(dll)) << "imports " << dll;
    }
    const std::string bytes = ReadFileBytes(image);
    const auto span = std::as_bytes(std::span(bytes.data(), bytes.size()));
    const size_t nt = size_t(uint8_t(bytes[0x3C])) | size_t(uint8_t(bytes[0x3D])) << 8;
    EXPECT_EQ(ChecksumOf(dump), tarvos::testing::ReferencePeChecksum(span, nt + 24 + 64));
    const auto sections = SectionsOf(dump);
    ASSERT_GE(sections.size(), 2u);
    // The last section's raw data is its size rounded up to the file alignment.
    const Section& last = sections.back();
    const uint64_t alignment = FileAlignmentOf(dump);
    EXPECT_EQ(last.rawOffset + (last.size + alignment - 1) / alignment * alignment, bytes.size())
        << "nothing after the last section";
}

TEST(WindowsStubTemplate, IsA32BitProgramOfSystemDllsWithRsrcThenRelocLast) {
    const fs::path stub = fs::path(TARVOS_PRODUCT_DIR) / "SealStubTemplate.exe";
    ExpectJoinLayout(stub);
    const auto sections = SectionsOf(Objdump(stub));
    ASSERT_GE(sections.size(), 2u);
    EXPECT_EQ(sections[sections.size() - 2].name, ".rsrc");
    EXPECT_EQ(sections.back().name, ".reloc");
    const std::string bytes = ReadFileBytes(stub);
    const auto placeholder = FindPayload(std::as_bytes(std::span(bytes.data(), bytes.size())));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(placeholder->data()), placeholder->size()),
              "1");
}

TEST(WindowsStubTemplate, AJoinedFileKeepsTheLayoutAndARightChecksum) {
    tarvos::testing::TempMachineRoot machine;
    const fs::path folder = machine.root() / "letters";
    WriteFileBytes(folder / "a.bin", Contents(12345));
    WriteFileBytes(folder / "password", std::string(kPassword) + "\n");
    RunOptions options;
    options.environment = tarvos::testing::MachineRootEnvironment(machine.root());
    const auto sealed = RunProgram(fs::path(TARVOS_PRODUCT_DIR) / "tarvos",
                                   {"encrypt", (folder / "a.bin").string(), "--sfx",
                                    "--password-file", (folder / "password").string()},
                                   options);
    ASSERT_EQ(sealed.exitCode, 0) << sealed.err;
    ExpectJoinLayout(folder / "a.bin.exe");
    const auto template_ =
        SectionsOf(Objdump(fs::path(TARVOS_PRODUCT_DIR) / "SealStubTemplate.exe"));
    const auto joined = SectionsOf(Objdump(folder / "a.bin.exe"));
    ASSERT_EQ(joined.size() + 1, template_.size()) << "the relocations left the table";
    EXPECT_EQ(joined.back().name, ".rsrc");
}

}  // namespace
}  // namespace tarvos::sealstub
