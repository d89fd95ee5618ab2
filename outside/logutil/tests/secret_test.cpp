/*
 * Checks that secrets never reach a log file. A value wrapped in Secret inside LogText is written
 * as "***". Text registered with ScopedSecret is replaced by "***" on every logging path while the
 * ScopedSecret lives, and RedactSecrets replaces a longer registered secret whole.
 */
#include "logutil/secret.h"

#include <gtest/gtest.h>

#include <optional>

#include "log_test_support.h"
#include "logutil/logger_manager.h"
#include "platform/text.h"

namespace logutil_tests {
namespace {

class SecretsInTheLog : public ::testing::Test {
protected:
    // The log writes straight into the machine's log folder, which Written reads back. log_ is
    // declared after machine_, so it is destroyed first, before the temporary root goes away.
    SecretsInTheLog() { log_.SetPath(machine_.logWin()); }
    std::string Written() const { return AllText(machine_.logHost()); }
    LogMachine machine_;
    CLoggerManager log_;
};

TEST_F(SecretsInTheLog, SecretPartIsWrittenAsStars) {
    const std::u16string password = u"Tr0ub4dor&3";
    // LogText joins narrow text, UTF-16 text and an integer, giving "old=*** for ann (3)".
    log_.Info(logutil::LogText("CofferChangePassword old=", logutil::Secret(password), " for ",
                               u"ann", " (", 3, ")"));
    const std::string text = Written();
    EXPECT_NE(text.find("CofferChangePassword old=*** for ann (3)\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Tr0ub4dor"), std::string::npos);
}

TEST_F(SecretsInTheLog, RegisteredSecretNeverReachesAFile) {
    const std::string password = "correct horse\tbattery";
    const std::u16string widePassword = u"Grüße-Passwort";
    {
        // The checks below also look for the UTF-8 and ANSI forms of the wide password, so
        // registration must cover those encodings too.
        logutil::ScopedSecret typed(password);
        logutil::ScopedSecret stored(widePassword);
        // Every way a careless caller could hand a password to the log.
        log_.Info("password is " + password);
        log_.Error(u"stored " + widePassword + u" read back");
        log_.Debug(password);
        log_.OutputFormatString("ASF_Authentication(%s, %d)", password.c_str(), 1);
        log_.OutputFormatString("ansi %s", tarvos::platform::WideToAnsi(widePassword).c_str());
        log_.Info(logutil::LogText("text ", widePassword, " end"));
        log_.Info("twice " + password + password);
    }
    log_.Info("after the scope: correct horse");
    const std::string text = Written();
    // Both the tab form and its space-replaced form are checked, so redaction has to work
    // regardless of how the tab is written out.
    EXPECT_EQ(text.find("correct horse battery"), std::string::npos) << text;
    EXPECT_EQ(text.find("correct horse\tbattery"), std::string::npos) << text;
    EXPECT_EQ(text.find(tarvos::platform::WideToUtf8(widePassword)), std::string::npos) << text;
    EXPECT_EQ(text.find(tarvos::platform::WideToAnsi(widePassword)), std::string::npos) << text;
    EXPECT_NE(text.find("password is ***"), std::string::npos) << text;
    EXPECT_NE(text.find("ASF_Authentication(***, 1)"), std::string::npos) << text;
    // Each occurrence is replaced separately: two passwords give two "***".
    EXPECT_NE(text.find("twice ******"), std::string::npos) << text;
    // Once the scope ends the text is an ordinary text again.
    EXPECT_NE(text.find("after the scope: correct horse"), std::string::npos) << text;
}

TEST_F(SecretsInTheLog, LongerSecretsAreReplacedWhole) {
    // The optional lets the shorter registration end early through reset while the longer one
    // stays registered.
    std::optional<logutil::ScopedSecret> shorter(std::in_place, std::string_view("abc"));
    logutil::ScopedSecret longer(std::string_view("xxabcxx"));
    // "xxabcxx" becomes a single "***" rather than "xx***xx".
    EXPECT_EQ(logutil::RedactSecrets("1 xxabcxx 2 abc 3"), "1 *** 2 *** 3");
    shorter.reset();
    EXPECT_EQ(logutil::RedactSecrets("abc xxabcxx"), "abc ***");
}

}  // namespace
}  // namespace logutil_tests
