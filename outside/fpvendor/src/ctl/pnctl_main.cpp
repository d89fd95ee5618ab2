// PNCtl: the vendor's control command for the password bank and its simulated sensor.
//
//   PNCtl finger match|mismatch|timeout   present a finger to the verification in progress, or
//                                         to the next one within a few seconds
//   PNCtl profile enrolled|none|21        what IsUserProfileExist answers for this account
//   PNCtl verify-timeout <milliseconds>   how long a verification waits for a finger
//   PNCtl status                          the service of this account and session
//   PNCtl stop                            ends that service
//   PNCtl install                         makes the installation's KeyInit when missing
//
// Exit codes: 0 done, 1 failed, 2 usage.

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "bank_client.h"
#include "bank_socket.h"
#include "fpvendor/key_init.h"
#include "fpvendor/vendor_status.h"
#include "platform/process.h"

namespace {

using namespace tarvos::fpvendor;
using protocol::Op;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage() {
    std::cerr << "usage: PNCtl finger match|mismatch|timeout\n"
                 "       PNCtl profile enrolled|none|21\n"
                 "       PNCtl verify-timeout <milliseconds>\n"
                 "       PNCtl status | stop | install\n";
    return kExitUsage;
}

// The product folder is the folder that holds this executable; if /proc/self/exe cannot be read,
// the empty path makes the program path plain "PNSVC.exe".
std::filesystem::path ProductFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

// Turns a failed status into a message; statuses without a case are shown as their number.
std::string Describe(int32_t status) {
    switch (status) {
        case kServiceUnavailable:
            return "the bank service could not be reached";
        case kInvalidArgument:
            return "the service refused the value";
        case kStorageFailed:
            return "the service could not read or write its files";
        default:
            return "the service answered " + std::to_string(status);
    }
}

// Sends one request with empty data and prints done followed by the reply data; the exit code
// depends only on reachability and the reply status.
int Send(Op op, int32_t number, bool startIfNeeded, const std::string& done) {
    protocol::Request request;
    request.op = op;
    request.number = number;
    const std::optional<protocol::Reply> reply =
        BankClient(ProductFolder()).Exchange(request, startIfNeeded);
    // A missing service is a case of its own only when starting is not allowed; for stop it means
    // there is nothing to end, so the exit code is 0.
    if (!reply && !startIfNeeded) {
        std::cout << "no bank service runs for this account and session\n";
        return op == Op::kQuit ? kExitDone : kExitFailed;
    }
    // When starting was allowed but failed, the missing reply becomes kServiceUnavailable and
    // takes the same message path as a refusal from the service.
    const int32_t status = reply ? reply->status : int32_t(kServiceUnavailable);
    if (status != kOk) {
        std::cerr << "PNCtl: " << Describe(status) << "\n";
        return kExitFailed;
    }
    const std::string answer(reply->data.begin(), reply->data.end());
    // A newline is added unless the reply already ends with one; an empty reply to a profile
    // change prints "profile set" and a newline.
    std::cout << done << answer << (answer.empty() || answer.back() != '\n' ? "\n" : "");
    return kExitDone;
}

// Each word maps to the number the service takes: match 0, mismatch 5, timeout 20.
std::optional<int32_t> ParseFinger(std::string_view word) {
    if (word == "match") return int32_t(protocol::Finger::kMatch);
    if (word == "mismatch") return int32_t(protocol::Finger::kMismatch);
    if (word == "timeout") return int32_t(protocol::Finger::kTimeout);
    return std::nullopt;
}

std::optional<int32_t> ParseProfile(std::string_view word) {
    if (word == "enrolled") return int32_t(protocol::ProfileState::kEnrolled);
    if (word == "none") return int32_t(protocol::ProfileState::kNone);
    if (word == "21") return int32_t(protocol::ProfileState::kState21);
    return std::nullopt;
}

// The whole word must be a positive decimal: "1500" gives 1500, while "15ms", "-5", "0", "+5" and
// values past the int32 range are refused.
std::optional<int32_t> ParseMilliseconds(std::string_view word) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value <= 0) return std::nullopt;
    return value;
}

int Install() {
    try {
        // The key is read first only to choose the message; InstallKeyInit itself keeps a valid
        // existing value.
        const bool present = ReadKeyInit().has_value();
        InstallKeyInit();
        // The shared folders are made after the key; an exception from either step becomes exit
        // code 1.
        bank_socket::PrepareSharedFolders();
        std::cout << (present ? "KeyInit is installed already\n" : "KeyInit installed\n");
        return kExitDone;
    } catch (const std::exception& e) {
        std::cerr << "PNCtl: " << e.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    tarvos::platform::IgnoreBrokenPipes();
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    const std::string_view argument = argc > 2 ? argv[2] : "";
    // More than two arguments is always a usage error; each command below also checks its exact
    // count.
    if (argc > 3) return Usage();
    if (command == "install" && argc == 2) return Install();
    // status starts the service when needed, while stop never does, so stopping a service that is
    // not there does not first launch one.
    if (command == "status" && argc == 2) return Send(Op::kStatus, 0, true, "");
    if (command == "stop" && argc == 2) return Send(Op::kQuit, 0, false, "bank service stopped");
    if (command == "finger" && argc == 3) {
        const std::optional<int32_t> finger = ParseFinger(argument);
        return finger ? Send(Op::kPresentFinger, *finger, true, "finger ") : Usage();
    }
    if (command == "profile" && argc == 3) {
        const std::optional<int32_t> profile = ParseProfile(argument);
        return profile ? Send(Op::kSetProfile, *profile, true, "profile set") : Usage();
    }
    if (command == "verify-timeout" && argc == 3) {
        const std::optional<int32_t> ms = ParseMilliseconds(argument);
        return ms ? Send(Op::kSetVerifyTimeout, *ms, true, "verification time-out set") : Usage();
    }
    return Usage();
}
