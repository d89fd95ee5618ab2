// Every CipherCore status has a sentence of its own in the message table.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "cipher_status.h"

namespace tarvos::cli {
namespace {

// The test reads the header at the build-supplied path TARVOS_STATUS_HEADER. It takes every line
// shaped like "ZUZA_name = number," and requires that the sentence for that number differ from the
// generic fallback.
TEST(StatusSentenceTest, EveryStatusInTheHeaderHasASentence) {
    std::ifstream header(TARVOS_STATUS_HEADER);
    ASSERT_TRUE(header) << TARVOS_STATUS_HEADER;
    const std::regex entry(R"(^\s*(ZUZA_\w+)\s*=\s*(\d+)\s*,)");
    // The fallback for a number no table holds is used as a template. Its text up to "999999" is
    // the generic prefix, so for status 1234 the fallback is rebuilt as that prefix followed by
    // "1234".
    const std::string generic = StatusSentence(999'999);
    int seen = 0;
    std::string line;
    while (std::getline(header, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, entry)) continue;
        ++seen;
        const auto status = uint32_t(std::stoul(match[2].str()));
        EXPECT_NE(StatusSentence(status),
                  generic.substr(0, generic.find("999999")) + std::to_string(status))
            << match[1].str() << " has no sentence";
    }
    // This keeps the loop from passing without any check when the pattern matches nothing, for
    // example after the header's layout changes.
    EXPECT_GT(seen, 0) << "no status found in " << TARVOS_STATUS_HEADER;
}

TEST(StatusSentenceTest, ThePasswordStatusesReadAsWrongPassword) {
    // Four separate statuses share the single "wrong password" sentence, while 1314 and 2 must not
    // be taken for a password failure.
    for (const uint32_t status : {1301u, 1313u, 2009u, 2016u}) {
        EXPECT_TRUE(IsWrongPassword(status)) << status;
        EXPECT_EQ(StatusSentence(status), "wrong password") << status;
    }
    EXPECT_FALSE(IsWrongPassword(1314));
    EXPECT_FALSE(IsWrongPassword(2));
}

TEST(StatusSentenceTest, UnknownStatusNamesItsNumber) {
    EXPECT_NE(StatusSentence(4242).find("4242"), std::string::npos);
}

}  // namespace
}  // namespace tarvos::cli
