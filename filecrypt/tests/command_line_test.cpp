// The command line FileCrypt hands its engine, from the arguments the suite starts it with.

#include "command_line.h"

#include <gtest/gtest.h>

namespace tarvos::filecrypt {
namespace {

TEST(EngineCommandLineTest, OptionsStayAndPathsAreQuotedWhole) {
    struct Case {
        std::vector<std::string> arguments;
        std::u16string line;
    };
    for (const Case& c : {
             Case{{"-e", "C:\\Users\\me\\Local Settings\\Temp\\RZT\\FileList.txt"},
                  u"-e \"C:\\Users\\me\\Local Settings\\Temp\\RZT\\FileList.txt\""},
             Case{{"-d", "C:\\t\\FileList.txt"}, u"-d \"C:\\t\\FileList.txt\""},
             Case{{"/home/me/report 2026.pdf.trv"}, u"\"/home/me/report 2026.pdf.trv\""},
             Case{{"-e"}, u"-e"},
             Case{{"/home/me/a\"b.trv"}, u""},
             Case{{}, u""},
         }) {
        EXPECT_EQ(EngineCommandLine(c.arguments), c.line);
    }
}

}  // namespace
}  // namespace tarvos::filecrypt
