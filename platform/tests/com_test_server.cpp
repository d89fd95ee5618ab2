// The local server of the COM tests, and a client mode for tests that need a client process of
// their own:
//   platform_com_test_server [-Embedding]           serves the Adder class
//   platform_com_test_server /RegServer ...         registers it (the usual switches)
//   platform_com_test_server --client <n>           makes n Adder objects, prints "ready", and
//                                                   holds them until its input ends

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "com_test_classes.h"
#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/com/initialize.h"
#include "platform/com/local_server.h"
#include "platform/com/registration.h"
#include "platform/com/server_object.h"
#include "platform/process.h"

namespace com = tarvos::platform::com;
namespace t = tarvos::platform_tests::com_test;

namespace {

// Set by Serve. WaitForSignal runs its nested loop on it.
com::QueueApartment* apartment = nullptr;
// Changed by each Adder's constructor and destructor and reported by LiveObjects.
std::atomic<uint32_t> liveObjects{0};
uint32_t running = 0;
// The high-water mark of `running`, never reset while the server lives, and reported by Slow.
uint32_t mostRunning = 0;
// Set by Signal and cleared at the start of each WaitForSignal.
bool signalled = false;
uint32_t waitsRunning = 0;

class Adder final : public com::ServerObject {
public:
    Adder() { ++liveObjects; }
    ~Adder() override { --liveObjects; }

    bool Supports(const com::Guid& iid) const override {
        // IUnknown is not listed here.
        return iid == t::kIidAdder || iid == t::kIidCounter || iid == com::IID_IDispatch;
    }

    com::HRESULT Invoke(const com::Guid& iid, uint32_t method, std::span<const com::Value> in,
                        std::vector<com::Value>& out) override {
        using T = com::Value::Type;
        // Calls run one at a time; a nested loop (WaitForSignal) is the one way in beside it.
        ++running;
        mostRunning = std::max(mostRunning, running);
        // The destructor lowers `running` on every way out, including the exception of Throw.
        struct Leave {
            ~Leave() { --running; }
        } leave;
        if (iid == t::kIidCounter) {
            // The counter interface takes only Increment, with no arguments.
            if (method != t::kIncrement || !in.empty()) return com::E_INVALIDARG;
            out = {com::Value::Int32(++count_)};
            return com::S_OK;
        }
        // Any other interface, IDispatch included though Supports accepts it, gets E_NOTIMPL.
        if (iid != t::kIidAdder) return com::E_NOTIMPL;
        switch (method) {
            case t::kAdd:
                if (!com::HasTypes(in, {T::kInt32, T::kInt32})) return com::E_INVALIDARG;
                // Adding as unsigned wraps without signed overflow: INT32_MAX + 1 gives INT32_MIN.
                out = {com::Value::Int32(
                    int32_t(uint32_t(in[0].AsInt32()) + uint32_t(in[1].AsInt32())))};
                return com::S_OK;
            case t::kEcho:
                if (!com::HasTypes(in, {T::kString})) return com::E_INVALIDARG;
                // The length is in UTF-16 code units.
                out = {in[0], com::Value::UInt32(uint32_t(in[0].AsString().size()))};
                return com::S_OK;
            case t::kReverse: {
                if (!com::HasTypes(in, {T::kBlob})) return com::E_INVALIDARG;
                std::vector<uint8_t> bytes = in[0].AsBlob();
                std::reverse(bytes.begin(), bytes.end());
                out = {com::Value::Blob(std::move(bytes))};
                return com::S_OK;
            }
            case t::kSlow:
                if (!com::HasTypes(in, {T::kUInt32})) return com::E_INVALIDARG;
                std::this_thread::sleep_for(std::chrono::milliseconds(in[0].AsUInt32()));
                out = {com::Value::UInt32(mostRunning)};
                return com::S_OK;
            case t::kWhere:
                out = {com::Value::UInt32(tarvos::platform::CurrentThreadId()),
                       com::Value::UInt32(uint32_t(::getpid()))};
                return com::S_OK;
            case t::kWaitForSignal: {
                if (!com::HasTypes(in, {T::kUInt32})) return com::E_INVALIDARG;
                // Clearing the flag first keeps a Signal from before this wait from ending it at
                // once.
                signalled = false;
                // The server's own running count must not count calls served inside the wait.
                --running;
                ++waitsRunning;
                // Serves queued calls until the flag is set or the time runs out; `came` is false
                // on timeout.
                const bool came = apartment->RunUntil([] { return signalled; },
                                                      std::chrono::milliseconds(in[0].AsUInt32()));
                --waitsRunning;
                // The count is restored before Leave lowers it again on return.
                ++running;
                out = {com::Value::Int32(came ? 1 : 0)};
                return com::S_OK;
            }
            case t::kSignal:
                signalled = true;
                return com::S_OK;
            case t::kLiveObjects:
                out = {com::Value::UInt32(liveObjects)};
                return com::S_OK;
            case t::kFail:
                if (!com::HasTypes(in, {T::kInt32})) return com::E_INVALIDARG;
                // The caller's code is returned as is, success codes included.
                return in[0].AsInt32();
            case t::kThrow:
                throw std::runtime_error("thrown by the test server");
            case t::kWaitsRunning:
                out = {com::Value::UInt32(waitsRunning)};
                return com::S_OK;
            default:
                return com::E_NOTIMPL;
        }
    }

private:
    int32_t count_ = 0;
};

// Runs a single-threaded queue apartment until the LocalServer's callback quits it. Then it
// revokes the class and uninitializes.
int Serve() {
    com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
    com::QueueApartment queue;
    apartment = &queue;
    // Tests of the server's end set a short linger time, so that they need not wait the usual.
    com::LocalServerOptions options;
    if (const char* linger = std::getenv(t::kLingerVariable)) {
        // std::stoul throws on a value that is not a number.
        options.linger = std::chrono::milliseconds(std::stoul(linger));
    }
    com::LocalServer server(
        queue, [&] { queue.Quit(); }, options);
    uint32_t cookie = 0;
    // Each activation gets a new Adder; REGCLS_MULTIPLEUSE lets every client share this one
    // registration.
    const com::HRESULT hr = com::CoRegisterClassObject(
        t::kClsidAdder, com::MakeClassFactory([] { return std::make_shared<Adder>(); }),
        com::CLSCTX_LOCAL_SERVER, com::REGCLS_MULTIPLEUSE, &cookie);
    if (com::Failed(hr)) {
        std::fprintf(stderr, "cannot register the class: 0x%08X\n", unsigned(hr));
        // Exit code 2 marks a failed registration.
        return 2;
    }
    queue.Run();
    com::CoRevokeClassObject(cookie);
    com::CoUninitialize();
    return 0;
}

int Client(int count) {
    com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED);
    // A negative count makes no objects.
    std::vector<com::RemoteObject> objects(size_t(std::max(count, 0)));
    for (auto& object : objects) {
        const com::HRESULT hr =
            com::CoCreateInstance(t::kClsidAdder, com::CLSCTX_LOCAL_SERVER, t::kIidAdder, object);
        if (com::Failed(hr)) {
            // The failure goes to stdout, so a test waiting for "ready" reads it instead; the exit
            // code is 1.
            std::printf("failed 0x%08X\n", unsigned(hr));
            return 1;
        }
    }
    std::printf("ready\n");
    // The flush sends "ready" at once even when stdout is a pipe, which is block-buffered.
    std::fflush(stdout);
    // Reads until its input ends, holding the objects meanwhile. They are released when the vector
    // is destroyed on return.
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Client mode needs exactly "--client" and one count; std::stoi throws on a count that is not
    // a number.
    if (arguments.size() == 2 && arguments[0] == "--client") return Client(std::stoi(arguments[1]));
    // The registration switches are handled with an empty server path. A command that asks to exit
    // returns its code; otherwise the program serves.
    const auto command = com::HandleServerCommandLine(t::TestRegistration({}), arguments);
    if (command.exit) return command.exitCode;
    return Serve();
}
