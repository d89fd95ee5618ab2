/*
 * Loads the vendor libraries from the product folder and fills the fixtures' function tables from
 * their exports, so each test calls the real exports. Bank helpers build every request from a
 * fresh stamp sealed under KeyInit, and open replies with the same key. The running service is
 * reached over its own protocol only to read its status, take its pid from it and tell it to quit
 * at teardown. Member order matters: BankTest installs KeyInit into the temporary root (made by
 * the CryptTest base) before the bank library is loaded, because keyInit_ is declared before
 * bankLibrary_.
 */
#include "vendor_fixture.h"

#include <dlfcn.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "bank_client.h"
#include "fpvendor/key_init.h"
#include "platform/machine_root.h"
#include "platform/process.h"

namespace tarvos::fpvtest {
namespace {

using fpvendor::BankClient;
using fpvendor::protocol::Op;
using fpvendor::protocol::Request;

const std::filesystem::path kProductDir = TARVOS_PRODUCT_DIR;
constexpr auto kGoneTimeout = std::chrono::seconds(20);

// ServicePid and TearDown rely on this exchange to reach only a service that already runs, as the
// header says; nullopt means no reply.
std::optional<fpvendor::protocol::Reply> ExchangeWithRunning(Op op) {
    Request request;
    request.op = op;
    return BankClient(kProductDir).Exchange(request, false);
}

// Whether the task's "stat" shows a thread that still runs (not a zombie, not gone).
bool TaskRuns(const std::filesystem::path& stat) {
    // An unreadable or empty stat file counts as not running.
    std::ifstream in(stat);
    std::string line;
    if (!std::getline(in, line)) return false;
    // The state letter comes two characters after the last ')', because the command name in
    // parentheses may itself hold spaces or ')'; e.g. "812 (a) b) S 1" gives 'S'. Z is a zombie
    // and X is dead.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
}

// A zombie counts as gone (the service is nobody's child, and its reaper may take its time), but
// only once every thread of it has ended: a killed process's first thread turns zombie while the
// others still hold its files, the listening socket among them.
bool ProcessExists(int pid) {
    // If /proc holds no such pid, the iterator takes the error code and starts at its end, so the
    // loop never runs and the answer is false.
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        if (TaskRuns(task.path() / "stat")) return true;
    }
    return false;
}

}  // namespace

// RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than at a
// later call. RTLD_LOCAL keeps these exports out of the lookup for libraries loaded afterwards.
ProductLibrary::ProductLibrary(const std::string& fileName)
    : handle_(::dlopen((kProductDir / fileName).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    // A throw from the constructor means the destructor never runs, so dlclose is never given a
    // null handle.
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + fileName);
}

ProductLibrary::~ProductLibrary() {
    ::dlclose(handle_);
}

void* ProductLibrary::Symbol(const char* name) const {
    void* symbol = ::dlsym(handle_, name);
    // Throws rather than handing back null, so a missing export fails the fixture's setup and not
    // some later call through a null pointer.
    if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return symbol;
}

// Polls every 20 ms for up to 20 seconds. The deadline is checked only after a poll that still
// found the process.
bool WaitUntilGone(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + kGoneTimeout;
    while (ProcessExists(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The base members, the library among them, are built before this body runs, so the library is
// loaded when these lookups happen.
CryptTest::CryptTest() {
    crypt_.encrypt = cryptLibrary_.Get<decltype(EnCryptData)>("EnCryptData");
    crypt_.decrypt = cryptLibrary_.Get<decltype(DeCryptData)>("DeCryptData");
}

// The 1024-byte output takes at most 996 plain bytes, because sealing adds 28. Any nonzero status
// gives nullopt, and the buffer is cut to the length the export reports.
std::optional<Bytes> CryptTest::Encrypt(const std::string& key, std::string_view plain) const {
    Bytes out(kBufferSize);
    uint32_t length = kBufferSize;
    if (crypt_.encrypt(key.c_str(), reinterpret_cast<const uint8_t*>(plain.data()),
                       uint32_t(plain.size()), out.data(), &length) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::optional<std::string> CryptTest::Decrypt(const std::string& key, const Bytes& sealed) const {
    Bytes out(kBufferSize);
    uint32_t length = kBufferSize;
    if (crypt_.decrypt(key.c_str(), sealed.data(), uint32_t(sealed.size()), out.data(), &length) !=
        0) {
        return std::nullopt;
    }
    // Built from the reported length rather than a terminator, so zero bytes inside the plain text
    // are kept.
    return std::string(out.begin(), out.begin() + length);
}

BankTest::BankTest() : keyInit_(fpvendor::InstallKeyInit()) {
    bank_.getTimeStamp = bankLibrary_.Get<decltype(GetTimeStamp)>("GetTimeStamp");
    bank_.setPassword = bankLibrary_.Get<decltype(SetPassword)>("SetPassword");
    bank_.getPassword = bankLibrary_.Get<decltype(GetPassword)>("GetPassword");
    bank_.delPassword = bankLibrary_.Get<decltype(DelPassword)>("DelPassword");
    bank_.verify = bankLibrary_.Get<decltype(FPVerify)>("FPVerify");
    bank_.verifyAbort = bankLibrary_.Get<decltype(FPVerifyAbort)>("FPVerifyAbort");
    bank_.isUserProfileExist = bankLibrary_.Get<decltype(IsUserProfileExist)>("IsUserProfileExist");
    bank_.connect = bankLibrary_.Get<decltype(ConnectPNServer)>("ConnectPNServer");
    bank_.disconnect = bankLibrary_.Get<decltype(DisConnectPNServer)>("DisConnectPNServer");
}

// With no pid no service runs and nothing needs stopping. A service that ignores the quit request
// for the whole timeout is killed, so it cannot outlive the test, and the test is failed.
void BankTest::TearDown() {
    const std::optional<int> pid = ServicePid();
    if (!pid) return;
    ExchangeWithRunning(Op::kQuit);
    if (!WaitUntilGone(*pid)) {
        ::kill(*pid, SIGKILL);
        ADD_FAILURE() << "the bank service did not end when told to";
    }
}

// length goes in as the size claimed for the buffer and comes back as the stamp length. The buffer
// starts zero-filled, so callers can check that nothing was written past the stamp.
Bytes BankTest::StampBuffer(uint32_t bufferSize, uint32_t length) {
    Bytes buffer(bufferSize, 0);
    EXPECT_EQ(bank_.getTimeStamp(buffer.data(), &length), 0);
    EXPECT_EQ(length, 14u);
    return buffer;
}

std::string BankTest::Stamp() {
    const Bytes buffer = StampBuffer(15, 14);
    return std::string(buffer.begin(), buffer.begin() + 14);
}

// e.g. Token(2) seals the 14 stamp characters followed by 2 zero bytes, 16 plain bytes in all.
Bytes BankTest::Token(size_t zeros) {
    std::string plain = Stamp();
    plain.append(zeros, '\0');
    return Seal(plain);
}

// Throws rather than returning an optional, so that helpers and test tables can use the sealed
// bytes directly.
Bytes BankTest::Seal(std::string_view plain) const {
    std::optional<Bytes> sealed = Encrypt(keyInit_, plain);
    if (!sealed) throw std::runtime_error("EnCryptData failed");
    return *sealed;
}

std::optional<std::string> BankTest::Open(const Bytes& sealed) const {
    return Decrypt(keyInit_, sealed);
}

// The payload is stamp, ';', password; e.g. "kept" becomes 19 plain bytes and 47 sealed ones.
int32_t BankTest::Store(int32_t slot, const std::string& password) {
    const Bytes payload = Seal(Stamp() + ";" + password);
    return bank_.setPassword(slot, payload.data(), uint32_t(payload.size()));
}

BankTest::Fetched BankTest::Fetch(int32_t slot, size_t tokenZeros) {
    const Bytes token = Token(tokenZeros);
    Bytes out(kBufferSize);
    uint32_t length = kBufferSize;
    Fetched fetched;
    // reply stays empty unless the status is 0. A reply that does not decipher gets a marker text,
    // so comparisons fail with a readable value.
    fetched.status =
        bank_.getPassword(slot, token.data(), uint32_t(token.size()), out.data(), &length);
    if (fetched.status == 0) {
        out.resize(length);
        fetched.reply = Open(out).value_or("<reply does not decipher>");
    }
    return fetched;
}

int BankTest::Ctl(const std::vector<std::string>& arguments) const {
    return RunPnCtl(root_, arguments);
}

int RunPnCtl(const testing::TempMachineRoot& root, const std::vector<std::string>& arguments) {
    ::setenv("TARVOS_ROOT", root.root().c_str(), 1);
    return platform::WaitForProcess(platform::StartProcess(kProductDir / "PNCtl.exe", arguments));
}

std::optional<std::string> BankTest::ServiceStatus() const {
    const auto reply = ExchangeWithRunning(Op::kStatus);
    // A reply with a nonzero status counts the same as no reply.
    if (!reply || reply->status != 0) return std::nullopt;
    return std::string(reply->data.begin(), reply->data.end());
}

std::optional<int> BankTest::ServicePid() const {
    const std::optional<std::string> status = ServiceStatus();
    // rfind at position 0 tests only for the "pid=" prefix. atoi stops at the first non-digit, so
    // a status starting "pid=4321 " gives 4321.
    if (!status || status->rfind("pid=", 0) != 0) return std::nullopt;
    return std::atoi(status->c_str() + 4);
}

}  // namespace tarvos::fpvtest
