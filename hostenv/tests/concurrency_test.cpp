// Several processes using the settings and the super-password log at once lose nothing.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>

#include "hostenv_fixture.h"

namespace tarvos::hostenv_tests {
namespace {

// Encodes writer, item and round, so a final read shows who wrote last and in which round, e.g.
// 'A', 7, 24 gives "A-7-24".
std::u16string Value(char writer, int32_t item, int round) {
    const std::string text =
        std::string(1, writer) + "-" + std::to_string(item) + "-" + std::to_string(round);
    return std::u16string(text.begin(), text.end());
}

// Forks one child per body, runs them at the same time and answers whether all ended with 0.
template <typename Body>
bool RunTogether(const std::vector<Body>& bodies) {
    std::vector<pid_t> children;
    for (const Body& body : bodies) {
        const pid_t pid = ::fork();
        // The child leaves with _exit and the body's result, so it never returns into the test
        // framework's copy of the parent.
        if (pid == 0) ::_exit(body());
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Every child is waited for, even after a failure; a child ended by a signal or a non-zero
        // exit makes the result false.
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

TEST_F(HostEnvTest, TwoProcessesWritingSettingsLoseNoValue) {
    constexpr int kRounds = 25;
    // The two item sets are disjoint, so each of these items has one writer; only item 76 is
    // shared.
    const std::vector<int32_t> itemsA = {3, 7, 8, 19, 24, 26};
    const std::vector<int32_t> itemsB = {27, 43, 45, 58, 66, 68};
    const auto writer = [&](char name, const std::vector<int32_t>& items) {
        return [=]() -> int {
            for (int round = 0; round < kRounds; ++round) {
                for (int32_t item : items) {
                    if (HT_WriteINIFileW(item, Value(name, item, round).c_str()) != HT_OK) return 1;
                }
                // Both also write one shared value and repair one shared default.
                if (HT_WriteINIFileW(76, Value(name, 76, round).c_str()) != HT_OK) return 2;
                registry::Key key;
                if (registry::Key::Open(registry::Root::kCurrentUser, kSuiteKey,
                                        registry::kSetValue, key) == 0) {
                    // With the default value deleted, reading item 1 must still give "1" while the
                    // other process deletes and repairs the same value.
                    key.DeleteValue(u"bEnableFlag");
                }
                const ReadResult read = ReadItem(1);
                if (read.status != HT_OK || read.text != u"1") return 3;
            }
            return 0;
        };
    };
    using Body = std::function<int()>;
    ASSERT_TRUE(RunTogether(std::vector<Body>{writer('A', itemsA), writer('B', itemsB)}));

    // Each item must hold its writer's last round, so no write was lost.
    for (int32_t item : itemsA)
        EXPECT_EQ(ReadItem(item).text, Value('A', item, kRounds - 1));
    for (int32_t item : itemsB)
        EXPECT_EQ(ReadItem(item).text, Value('B', item, kRounds - 1));
    const std::u16string shared = ReadItem(76).text;
    // The shared item holds one of the two last writes whole.
    EXPECT_TRUE(shared == Value('A', 76, kRounds - 1) || shared == Value('B', 76, kRounds - 1));
}

TEST_F(HostEnvTest, TwoProcessesLoggingSuperPasswordUseKeepEveryRecord) {
    std::filesystem::create_directories(ProductFolder() / "log");
    constexpr int kRecords = 20;
    const auto logger = [](int32_t kind) {
        return [=]() -> int {
            for (int i = 0; i < kRecords; ++i) {
                if (HT_WriteLastSPWUseChgTime(kind) != 0) return 1;
            }
            return 0;
        };
    };
    using Body = std::function<int()>;
    ASSERT_TRUE(RunTogether(std::vector<Body>{logger(1), logger(2)}));
    // Records are told apart by their first letter; each logger's 20 records must all be present.
    std::istringstream log(testing::ReadFileBytes(ProductFolder() / "log" / "SPWUseRecord.log"));
    int uses = 0;
    int changes = 0;
    for (std::string line; std::getline(log, line);) {
        uses += line[0] == 'u';
        changes += line[0] == 'c';
    }
    EXPECT_EQ(uses, kRecords);
    EXPECT_EQ(changes, kRecords);
}

}  // namespace
}  // namespace tarvos::hostenv_tests
