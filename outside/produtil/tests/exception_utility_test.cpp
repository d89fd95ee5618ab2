/*
 * Tests the system-error texts of ExceptionUtility and the crash filter it registers. The crash
 * tests run in a child, which must still die from its signal, and then check that Crash.log holds
 * exactly one line that tells the kind of crash without any memory contents or exception text.
 */
#include "produtil/exception_utility.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "produtil/product_utility.h"
#include "test_support.h"

namespace produtil_tests {
namespace {

namespace fs = std::filesystem;

TEST(ExceptionUtility, CodesAndTexts) {
    EXPECT_STREQ(ExceptionUtility(2).what(), "The system cannot find the file specified.");
    EXPECT_EQ(ExceptionUtility(5).Code(), 5u);
    // A code without a known text gives a generic message that carries the number.
    EXPECT_STREQ(ExceptionUtility(70000).what(), "System error 70000.");
    const ExceptionUtility custom(259, "nothing to read");
    EXPECT_STREQ(custom.what(), "nothing to read");
    EXPECT_EQ(custom.Code(), 259u);
    try {
        throw ExceptionUtility(5);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Access is denied.");
    }
}

class CrashFilter : public ::testing::Test {
protected:
    std::string CrashLog() const {
        std::ifstream in(
            machine_.Host(ProductUtility::GetPath(ProductUtility::kLogFolder) + u"Crash.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    ProductMachine machine_;
};

TEST_F(CrashFilter, FatalSignalLeavesOneLineAndStillKills) {
    const std::string secret = "hunter2-in-memory";
    const int result = RunInChild([&] {
        ExceptionUtility::RegisterUnhandledExceptionFilter();
        // The volatile pointer keeps the secret live in the child's memory, so its absence from
        // the log shows that memory is not written out.
        volatile const char* keep = secret.c_str();
        (void)keep;
        ::raise(SIGSEGV);
        return 0;
    });
    // The child ends by the signal itself, which RunInChild reports as 128 plus the signal number.
    EXPECT_EQ(result, 128 + SIGSEGV);
    const std::string log = CrashLog();
    EXPECT_NE(log.find("pid "), std::string::npos) << log;
    EXPECT_NE(log.find("(SIGSEGV)\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(CrashFilter, UncaughtExceptionIsRecordedWithoutItsText) {
    const int result = RunInChild([] {
        ExceptionUtility::RegisterUnhandledExceptionFilter();
        // An exception escaping a thread reaches std::terminate, which aborts. Hence the SIGABRT
        // status below.
        std::thread([] { throw std::runtime_error("password=hunter2"); }).join();
        return 0;
    });
    EXPECT_EQ(result, 128 + SIGABRT);
    const std::string log = CrashLog();
    EXPECT_NE(log.find("crashed: uncaught exception\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "abort does not add a second line";
}

}  // namespace
}  // namespace produtil_tests
