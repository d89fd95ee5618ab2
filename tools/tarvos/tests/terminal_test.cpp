// tarvos as a person at a terminal uses it: password prompts, the progress bar, Ctrl-C.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "cli_fixture.h"
#include "platform/file.h"

namespace tarvos::cli::testing {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// This bounds every wait for a prompt, so a tarvos that never asks fails the test instead of
// hanging it.
constexpr auto kPromptTimeout = 20s;

class TerminalTest : public TarvosCliTest {
protected:
    void SetUp() override {
        // The probe tests only that a pseudo-terminal can be opened, and it is closed at once.
        // Without one, every test in the fixture is skipped.
        const int probe = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (probe < 0) GTEST_SKIP() << "no pseudo-terminals here";
        ::close(probe);
    }

    std::unique_ptr<TerminalChild> StartOnTerminal(const std::vector<std::string>& arguments) {
        // The program runs on a terminal of its own with the fixture's environment, and the test
        // drives it through typed input and captured output.
        return std::make_unique<TerminalChild>(kTarvosProgram, arguments, ChildEnvironment());
    }
};

TEST_F(TerminalTest, PromptedPasswordIsAskedTwiceAndNeverEchoed) {
    const std::string content = SampleContent(40'000, 11);
    const fs::path source = MakeFile(Work() / "diary.txt", content);
    const auto child = StartOnTerminal({"encrypt", source.string()});
    ASSERT_TRUE(child->WaitForOutput("Password: ", kPromptTimeout)) << child->output();
    // The second prompt is awaited before typing again, so each line reaches the prompt it
    // answers.
    child->Type("tiger lily 7\n");
    ASSERT_TRUE(child->WaitForOutput("Repeat password: ", kPromptTimeout)) << child->output();
    child->Type("tiger lily 7\n");
    EXPECT_EQ(child->Wait(60s), 0) << child->output();
    // The absence of "tiger" in everything the terminal showed proves that echo was off while both
    // passwords were typed.
    EXPECT_THAT(child->output(), Not(HasSubstr("tiger")));
    EXPECT_THAT(child->output(), HasSubstr((Work() / "diary.txt.trv").string()));

    // The prompted password is the one the file opens with.
    fs::remove(source);
    // The source is removed first, so decryption must recreate it. The password file holds the
    // same text, with its trailing newline, that was typed at the prompt.
    const ProgramResult decrypt =
        Tarvos({"decrypt", (Work() / "diary.txt.trv").string(), "--password-file",
                PasswordFile("tiger lily 7\n").string()});
    ASSERT_EQ(decrypt.exitCode, 0) << decrypt.err;
    EXPECT_EQ(ReadFileBytes(source), content);
}

TEST_F(TerminalTest, MismatchedRepeatEncryptsNothing) {
    const fs::path source = MakeFile(Work() / "diary.txt", "dear diary");
    const auto child = StartOnTerminal({"encrypt", source.string()});
    ASSERT_TRUE(child->WaitForOutput("Password: ", kPromptTimeout)) << child->output();
    child->Type("tiger lily 7\n");
    ASSERT_TRUE(child->WaitForOutput("Repeat password: ", kPromptTimeout)) << child->output();
    child->Type("tiger lily 8\n");
    // A mismatch ends with status 1, and the folder still holds only the source, so not even a
    // partial .trv file exists.
    EXPECT_EQ(child->Wait(60s), 1);
    EXPECT_THAT(child->output(), HasSubstr("do not match"));
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{"diary.txt"}));
}

TEST_F(TerminalTest, CtrlCAtThePromptCancels) {
    const fs::path source = MakeFile(Work() / "diary.txt", "dear diary");
    const auto child = StartOnTerminal({"encrypt", source.string()});
    ASSERT_TRUE(child->WaitForOutput("Password: ", kPromptTimeout)) << child->output();
    // Typed without a newline, so the prompt is still reading when the interrupt arrives.
    child->Type("half a pass");
    child->Type("\x03");  // the terminal turns it into SIGINT for the foreground process
    // 130 is the shell convention of 128 plus SIGINT's number 2.
    EXPECT_EQ(child->Wait(30s), 130) << child->output();
    EXPECT_THAT(child->output(), HasSubstr("cancelled"));
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{"diary.txt"}));
}

// Ctrl-C once the progress bar moves, on a source large enough that the encryption is still
// running then: CipherCore stops, no file (not even a staging file) is left, exit status 130.
TEST_F(TerminalTest, CtrlCDuringEncryptionLeavesNoFile) {
    // kSize is 4 GiB. The check below asks for that plus 1 GiB (1 << 30) of room, 5 GiB in all,
    // for the encrypted output.
    constexpr uint64_t kSize = uint64_t(4) << 30;
    const auto free = platform::FreeBytesAvailable(Work());
    if (!free || *free < kSize + (uint64_t(1) << 30))
        GTEST_SKIP() << "not enough free space for the sparse source";
    const fs::path source = Work() / "disk.img";
    // The file is created empty first, because resize_file needs an existing file to extend.
    MakeFile(source, "");
    fs::resize_file(source, kSize);  // sparse: nothing is written

    const auto child = StartOnTerminal({"encrypt", source.string(), "--password-file",
                                        PasswordFile(std::string(kPassword)).string()});
    // The first "%" shows that the progress bar has started, so the interrupt lands during
    // encryption and not at startup.
    ASSERT_TRUE(child->WaitForOutput("%", 120s)) << child->output();
    child->Type("\x03");
    EXPECT_EQ(child->Wait(60s), 130) << child->output();
    EXPECT_THAT(child->output(), HasSubstr("disk.img: cancelled"));
    // Only the sparse source remains, which proves that neither the output nor any staging file
    // was left behind.
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{"disk.img"}));
}

}  // namespace
}  // namespace tarvos::cli::testing
