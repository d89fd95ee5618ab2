/*
 * Reaches the bank service of the caller's account and session over its socket, starting it on
 * demand. Exchange connects once. Only when that fails and startIfNeeded is set does it call
 * EnsureRunning, which prepares the private folder, launches the service with its log beside the
 * socket, and polls Connect until the service answers or the start timeout runs out. One request
 * frame then goes out and one reply frame comes back on that fresh connection.
 */
#include "bank_client.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "bank_socket.h"

namespace tarvos::fpvendor {
namespace {

// Generous: a sanitizer build of the service takes a while to come up on a busy machine.
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

}  // namespace

BankClient::BankClient(std::filesystem::path productFolder)
    : productFolder_(std::move(productFolder)) {}

bool BankClient::EnsureRunning() const {
    const bank_socket::Location location = bank_socket::OwnLocation();
    if (bank_socket::Connect(location).valid()) return true;
    try {
        bank_socket::PrepareFolder(location);
        StartBankService(productFolder_, location.folder / "PNSVC.log");
    } catch (const std::exception&) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // With a 20 s timeout and a 20 ms interval, this loop tries about a thousand connects before
    // giving up.
    while (std::chrono::steady_clock::now() < deadline) {
        if (bank_socket::Connect(location).valid()) return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

std::optional<protocol::Reply> BankClient::Exchange(const protocol::Request& request,
                                                    bool startIfNeeded) const {
    const bank_socket::Location location = bank_socket::OwnLocation();
    UniqueFd fd = bank_socket::Connect(location);
    // Connect is tried again only after EnsureRunning reports success; a failed start leaves fd
    // invalid, and the call answers nullopt.
    if (!fd.valid() && startIfNeeded && EnsureRunning()) fd = bank_socket::Connect(location);
    if (!fd.valid()) return std::nullopt;
    if (!protocol::WriteFrame(fd.get(), protocol::EncodeRequest(request))) return std::nullopt;
    const std::optional<std::vector<uint8_t>> body = protocol::ReadFrame(fd.get());
    if (!body) return std::nullopt;
    return protocol::DecodeReply(*body);
}

}  // namespace tarvos::fpvendor
