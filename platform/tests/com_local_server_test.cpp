// A local server hosted by the test process itself: the rules of class registration, revocation
// and the lifetime, seen from both ends.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/initialize.h"
#include "platform/com/local_server.h"
#include "platform/com/registration.h"
#include "testing/temp_machine_root.h"

namespace com = tarvos::platform::com;

namespace {

// A fixed class and interface shared by the registration in SetUp, the Doubler and each
// activation.
constexpr com::Guid kClsid = com::MakeGuid("{2E6B9A14-7C3D-4F81-A5E0-9D1C3B5F7A26}");
constexpr com::Guid kIid = com::MakeGuid("{8F1A3C5E-2B4D-4E6F-9A0B-1C2D3E4F5A6B}");

// A server object that supports only kIid and doubles an Int32. It records the thread it was
// destroyed on through a reference to the fixture's atomic.
class Doubler final : public com::ServerObject {
public:
    explicit Doubler(std::atomic<std::thread::id>& endedOn) : endedOn_(endedOn) {}
    // Stores the thread id when the object ends, so the test can check that release happens on the
    // apartment's thread.
    ~Doubler() override { endedOn_ = std::this_thread::get_id(); }
    bool Supports(const com::Guid& iid) const override { return iid == kIid; }
    com::HRESULT Invoke(const com::Guid&, uint32_t method, std::span<const com::Value> in,
                        std::vector<com::Value>& out) override {
        // Any other method number, or arguments that do not match the single type kInt32, gives
        // E_INVALIDARG.
        if (method != com::kFirstOwnMethod || !com::HasTypes(in, {com::Value::Type::kInt32})) {
            return com::E_INVALIDARG;
        }
        // For example, 21 becomes 42.
        out = {com::Value::Int32(in[0].AsInt32() * 2)};
        return com::S_OK;
    }

private:
    // Points into the fixture, so the fixture must outlive every Doubler.
    std::atomic<std::thread::id>& endedOn_;
};

class ComLocalServerTest : public ::testing::Test {
protected:
    // Registers the class for the current user with a program path that does not exist. Any
    // activation that tries to start the program therefore fails, while the server in this process
    // can still answer.
    void SetUp() override {
        // A program that cannot start: every object must come from the server in this process.
        com::ServerRegistration registration;
        registration.serverPath = u"C:\\missing\\server.exe";
        registration.appName = u"InProcessTest";
        registration.classes.push_back({kClsid, u"Doubler", {}, {}});
        ASSERT_EQ(com::RegisterServer(registration, com::RegistrationScope::kCurrentUser),
                  com::S_OK);
    }
    // Balances whichever CoInitializeEx the test made.
    void TearDown() override { com::CoUninitialize(); }

    std::shared_ptr<com::ClassFactory> Factory() {
        // Returns a new factory on each call; every Doubler it makes shares the fixture's
        // endedOn_.
        return com::MakeClassFactory([this] { return std::make_shared<Doubler>(endedOn_); });
    }

    tarvos::testing::TempMachineRoot machine_;
    std::atomic<std::thread::id> endedOn_;
};

TEST_F(ComLocalServerTest, RegistrationFollowsTheRules) {
    // Set to 7 beforehand, so a failing call that left the cookie unchanged would not look like a
    // success.
    uint32_t cookie = 7;
    const uint32_t local = com::CLSCTX_LOCAL_SERVER;
    // Before CoInitializeEx, registration is refused with CO_E_NOTINITIALIZED.
    EXPECT_EQ(
        com::CoRegisterClassObject(kClsid, Factory(), local, com::REGCLS_MULTIPLEUSE, &cookie),
        com::CO_E_NOTINITIALIZED);
    ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_OK);
    // COM is initialized, but no LocalServer exists yet, so the registration is E_UNEXPECTED.
    EXPECT_EQ(
        com::CoRegisterClassObject(kClsid, Factory(), local, com::REGCLS_MULTIPLEUSE, &cookie),
        com::E_UNEXPECTED);

    com::QueueApartment apartment;
    com::LocalServer server(apartment, [] {});
    // A second LocalServer cannot be built while the first one exists; the attempt throws
    // logic_error.
    EXPECT_THROW(com::LocalServer(apartment, [] {}), std::logic_error);
    // Only local-server registrations are accepted. An in-process-only context, REGCLS_SINGLEUSE
    // and a null factory are each E_INVALIDARG.
    EXPECT_EQ(com::CoRegisterClassObject(kClsid, Factory(), com::CLSCTX_INPROC_SERVER,
                                         com::REGCLS_MULTIPLEUSE, &cookie),
              com::E_INVALIDARG);
    EXPECT_EQ(com::CoRegisterClassObject(kClsid, Factory(), local, com::REGCLS_SINGLEUSE, &cookie),
              com::E_INVALIDARG);
    EXPECT_EQ(com::CoRegisterClassObject(kClsid, nullptr, local, com::REGCLS_MULTIPLEUSE, &cookie),
              com::E_INVALIDARG);
    // CLSCTX_ALL is accepted because it includes the local-server context.
    ASSERT_EQ(com::CoRegisterClassObject(kClsid, Factory(), com::CLSCTX_ALL,
                                         com::REGCLS_MULTIPLEUSE, &cookie),
              com::S_OK);
    uint32_t second = 0;
    // A class already registered cannot be registered a second time.
    EXPECT_EQ(
        com::CoRegisterClassObject(kClsid, Factory(), local, com::REGCLS_MULTIPLEUSE, &second),
        com::CO_E_OBJISREG);
    // Any cookie other than the live one, or the same cookie once revoked, is CO_E_OBJNOTREG.
    EXPECT_EQ(com::CoRevokeClassObject(cookie + 1), com::CO_E_OBJNOTREG);
    EXPECT_EQ(com::CoRevokeClassObject(cookie), com::S_OK);
    EXPECT_EQ(com::CoRevokeClassObject(cookie), com::CO_E_OBJNOTREG);
    // Revoked, the class can be registered again.
    EXPECT_EQ(
        com::CoRegisterClassObject(kClsid, Factory(), local, com::REGCLS_MULTIPLEUSE, &cookie),
        com::S_OK);
}

TEST_F(ComLocalServerTest, RevokedClassKeepsItsObjectsAndServerEndsAfterTheLastOne) {
    ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED), com::S_OK);
    com::QueueApartment apartment;
    std::atomic<bool> quit{false};
    std::thread::id apartmentThread;
    com::LocalServerOptions options;
    // The server waits out the linger time and the revoke pause before it quits. Per the comment
    // at the join, this is about 2.1 seconds after the last object goes.
    options.linger = std::chrono::milliseconds(2000);
    options.revokePause = std::chrono::milliseconds(100);
    com::LocalServer server(
        apartment,
        [&] {
            quit = true;
            apartment.Quit();
        },
        options);
    uint32_t cookie = 0;
    ASSERT_EQ(com::CoRegisterClassObject(kClsid, Factory(), com::CLSCTX_LOCAL_SERVER,
                                         com::REGCLS_MULTIPLEUSE, &cookie),
              com::S_OK);
    // Records the apartment's thread before running it. The test reads apartmentThread only after
    // join, which orders the write before the read.
    std::thread runner([&] {
        apartmentThread = std::this_thread::get_id();
        apartment.Run();
    });

    com::RemoteObject object;
    ASSERT_EQ(com::CoCreateInstance(kClsid, com::CLSCTX_LOCAL_SERVER, kIid, object), com::S_OK);
    // The activation is expected to reach the server in this process, which now holds one object.
    EXPECT_EQ(server.ObjectCount(), 1u);
    ASSERT_EQ(com::CoRevokeClassObject(cookie), com::S_OK);
    com::RemoteObject another;
    // With the class revoked, the request goes to the registered program, which does not exist.
    EXPECT_EQ(com::CoCreateInstance(kClsid, com::CLSCTX_LOCAL_SERVER, kIid, another),
              com::CO_E_SERVER_EXEC_FAILURE)
        << "a revoked class is started anew, from its (missing) program";
    std::vector<com::Value> out;
    // The object made before the revocation still answers.
    ASSERT_EQ(object.Invoke(com::kFirstOwnMethod, {com::Value::Int32(21)}, out), com::S_OK);
    EXPECT_EQ(out.at(0).AsInt32(), 42);
    // The server must not quit while an object is held, even though its class was revoked.
    EXPECT_FALSE(quit) << "the server ended while an object was held";

    // Releasing the last object starts the linger period, after which the quit callback stops the
    // apartment.
    object.Release();
    runner.join();  // the apartment quits once the linger time and pause have passed
    EXPECT_TRUE(quit);
    EXPECT_EQ(server.ObjectCount(), 0u);
    EXPECT_EQ(endedOn_.load(), apartmentThread) << "objects end on the apartment's thread";
}

}  // namespace
