// "tarvos coffer ...": what each command line asks for, and the ones refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace tarvos::cli {
namespace {

using ::testing::HasSubstr;

// A thin wrapper so each test can pass a braced list of arguments straight to ParseCommandLine.
Invocation Parse(const std::vector<std::string_view>& arguments) {
    return ParseCommandLine(arguments);
}

TEST(CofferCommandLine, EachActionTakesItsOwnOptions) {
    // Every field after action defaults to nullopt, so a case lists only what it expects; e.g. the
    // plain open case gives just its arguments and kOpen.
    struct Case {
        std::vector<std::string_view> arguments;
        CofferAction action;
        std::optional<std::string> image = std::nullopt;
        std::optional<int32_t> size = std::nullopt;
        std::optional<std::string> passwordFile = std::nullopt;
        std::optional<std::string> newPasswordFile = std::nullopt;
    };
    // The cases also cover the "--size=10" form, "--" ending options so "-odd.vmdf" becomes the
    // image, and passwd accepting its options in either order and either form.
    const Case cases[] = {
        {{"coffer", "create", "my.vmdf", "--size", "200"}, CofferAction::kCreate, "my.vmdf", 200},
        {{"coffer", "create", "--size=10", "--password-file", "pw", "--", "-odd.vmdf"},
         CofferAction::kCreate,
         "-odd.vmdf",
         10,
         "pw"},
        {{"coffer", "open"}, CofferAction::kOpen},
        {{"coffer", "open", "D:/x.vmdf"}, CofferAction::kOpen, "D:/x.vmdf"},
        {{"coffer", "close"}, CofferAction::kClose},
        {{"coffer", "status"}, CofferAction::kStatus},
        {{"coffer", "resize", "--size", "300"}, CofferAction::kResize, std::nullopt, 300},
        {{"coffer", "move", "/mnt/other/my.vmdf"}, CofferAction::kMove, "/mnt/other/my.vmdf"},
        {{"coffer", "passwd", "--new-password-file", "n", "--password-file=o"},
         CofferAction::kPasswd,
         std::nullopt,
         std::nullopt,
         "o",
         "n"},
    };
    for (const auto& c : cases) {
        // arguments[1] is always the action here, so a failure names the case it came from.
        SCOPED_TRACE(std::string(c.arguments[1]));
        const Invocation invocation = Parse(c.arguments);
        ASSERT_EQ(invocation.command, CommandKind::kCoffer);
        ASSERT_TRUE(invocation.coffer);
        const CofferInvocation& coffer = *invocation.coffer;
        EXPECT_FALSE(coffer.helpRequested);
        EXPECT_EQ(coffer.action, c.action);
        // Image and password files are held as paths, so each is turned into a string before
        // comparing with the expected optional; an absent one stays nullopt.
        EXPECT_EQ(coffer.image ? std::optional(coffer.image->string()) : std::nullopt, c.image);
        EXPECT_EQ(coffer.sizeMB, c.size);
        EXPECT_EQ(coffer.passwordFile ? std::optional(coffer.passwordFile->string()) : std::nullopt,
                  c.passwordFile);
        EXPECT_EQ(
            coffer.newPasswordFile ? std::optional(coffer.newPasswordFile->string()) : std::nullopt,
            c.newPasswordFile);
    }
}

// Each command line must be rejected with a UsageError whose message contains the given text; one
// that parses fails the case with "accepted".
TEST(CofferCommandLine, MistakesAreUsageErrors) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string_view says;
    };
    // Sizes of 9 and -5 both fall below the lower bound of 10; 99999999999 also gets the range
    // message although it does not fit an int32; "big" and "200MB" are not whole numbers.
    const Case cases[] = {
        {{"coffer"}, "needs an action"},
        {{"coffer", "explode"}, "unknown coffer action 'explode'"},
        {{"coffer", "create", "--size", "200"}, "needs an IMAGE"},
        {{"coffer", "create", "my.vmdf"}, "needs --size MB"},
        {{"coffer", "create", "my.vmdf", "--size", "big"}, "whole number"},
        {{"coffer", "create", "my.vmdf", "--size", "200MB"}, "whole number"},
        {{"coffer", "create", "my.vmdf", "--size", "-5"}, "between 10 and"},
        {{"coffer", "create", "my.vmdf", "--size", "9"}, "between 10 and"},
        {{"coffer", "create", "my.vmdf", "--size", "99999999999"}, "between 10 and"},
        {{"coffer", "create", "my.vmdf", "--size", "20", "--size", "30"}, "more than once"},
        {{"coffer", "create", "a.vmdf", "b.vmdf", "--size", "20"}, "a single IMAGE"},
        {{"coffer", "create", "my.vmdf", "--size"}, "--size needs a value"},
        {{"coffer", "create", "my.vmdf", "--size", "20", "--password-file="}, "needs a value"},
        {{"coffer", "create", "", "--size", "20"}, "empty image name"},
        {{"coffer", "open", "--size", "20"}, "does not take --size"},
        {{"coffer", "close", "x.vmdf"}, "takes no IMAGE"},
        {{"coffer", "status", "--password-file", "p"}, "does not take --password-file"},
        {{"coffer", "resize"}, "needs --size MB"},
        {{"coffer", "resize", "--size", "20", "x.vmdf"}, "takes no IMAGE"},
        {{"coffer", "move"}, "needs an IMAGE"},
        {{"coffer", "move", "x.vmdf", "--size", "30"}, "does not take --size"},
        {{"coffer", "passwd", "--hint", "h"}, "unknown option '--hint'"},
        {{"coffer", "status", "--help=yes"}, "takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.says));
        // Only UsageError is caught here, so any other exception ends the test as an error rather
        // than passing a case.
        try {
            Parse(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_THAT(e.what(), HasSubstr(std::string(c.says)));
        }
    }
}

// Both "--help" and "help" with nothing after them ask for coffer help with no action set, while
// "-h" after an action and "help ACTION" keep that action.
TEST(CofferCommandLine, HelpForTheActionsAndEachAction) {
    for (const auto& arguments : {std::vector<std::string_view>{"coffer", "--help"},
                                  std::vector<std::string_view>{"coffer", "help"}}) {
        const Invocation invocation = Parse(arguments);
        ASSERT_TRUE(invocation.coffer);
        EXPECT_TRUE(invocation.coffer->helpRequested);
        EXPECT_FALSE(invocation.coffer->action);
    }
    const Invocation resize = Parse({"coffer", "resize", "-h"});
    EXPECT_TRUE(resize.coffer->helpRequested);
    EXPECT_EQ(resize.coffer->action, CofferAction::kResize);
    const Invocation viaHelp = Parse({"coffer", "help", "move"});
    EXPECT_EQ(viaHelp.coffer->action, CofferAction::kMove);

    // The general help must mention "coffer ACTION", and "help coffer" must parse as the coffer
    // command itself.
    EXPECT_THAT(std::string(HelpText(std::nullopt)), HasSubstr("coffer ACTION"));
    EXPECT_EQ(Parse({"help", "coffer"}).command, CommandKind::kCoffer);
    // For each of the seven actions, the coffer overview must name it and its own help must show
    // "tarvos coffer NAME".
    for (auto action :
         {CofferAction::kCreate, CofferAction::kOpen, CofferAction::kClose, CofferAction::kStatus,
          CofferAction::kResize, CofferAction::kMove, CofferAction::kPasswd}) {
        const std::string overview(CofferHelpText(std::nullopt));
        EXPECT_THAT(overview, HasSubstr(std::string(CofferActionName(action))));
        EXPECT_THAT(std::string(CofferHelpText(action)),
                    HasSubstr("tarvos coffer " + std::string(CofferActionName(action))));
    }
}

TEST(CofferCommandLine, FileCommandsAreParsedAsBefore) {
    // The encrypt command keeps taking several files and its own options, and its invocation
    // carries no coffer part.
    const Invocation encrypt = Parse({"encrypt", "a", "b", "--hint", "h", "--sfx"});
    EXPECT_EQ(encrypt.command, CommandKind::kEncrypt);
    EXPECT_EQ(encrypt.files.size(), 2u);
    EXPECT_FALSE(encrypt.coffer);
    // A file named like the subcommand is still a file.
    const Invocation check = Parse({"check", "coffer"});
    EXPECT_EQ(check.command, CommandKind::kCheck);
    // The word "coffer" after check is taken as the first file name.
    EXPECT_EQ(check.files.front(), "coffer");
}

}  // namespace
}  // namespace tarvos::cli
