// In-process activation: a registered library's class, called directly.

#include <gtest/gtest.h>

#include <filesystem>

#include "com_test_inproc.h"
#include "platform/com/class_context.h"
#include "platform/com/initialize.h"
#include "platform/com/inproc_server.h"
#include "platform/com/registration.h"
#include "platform/registry.h"
#include "platform/win_path.h"
#include "testing/temp_machine_root.h"

namespace com = tarvos::platform::com;
namespace reg = tarvos::platform::registry;
namespace t = tarvos::platform_tests::com_test;

namespace {

// Each test runs inside an initialized COM and on its own temporary machine, whose drives file
// puts C: on drive_c and Z: on the host root /.
class ComInprocTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com::Succeeded(com::CoInitializeEx(nullptr, 0)));
        tarvos::testing::WriteFileBytes(machine_.root() / "drives",
                                        "C: drive_c fixed NTFS\nZ: / fixed\n");
    }
    // Balances the CoInitializeEx in SetUp. ActivationFailures uninitializes in the middle and
    // then initializes again, so this call still has a match.
    void TearDown() override { com::CoUninitialize(); }

    // Builds an apartment-threaded in-process registration for the Counter class with a fixed
    // AppID, whose AppID key is named "CounterLib.DLL". The host library path is turned into its
    // Windows form.
    static com::ServerRegistration Registration(const std::filesystem::path& library) {
        com::ServerRegistration server;
        server.serverPath = tarvos::platform::ToWindowsPath(library);
        server.kind = com::ServerKind::kInprocServer;
        server.threadingModel = u"Apartment";
        server.appId = com::MakeGuid("{0D4F6A82-3B5C-4E71-9A2D-6C8E0F1B3D57}");
        server.appName = u"CounterLib";
        server.appIdKeyName = u"CounterLib.DLL";
        server.classes.push_back({t::kCounterClsid, u"Counter Class", u"", u""});
        return server;
    }

    tarvos::testing::TempMachineRoot machine_;
};

TEST_F(ComInprocTest, RegisteredLibraryServesItsClassInTheCallersProcess) {
    const auto server = Registration(TARVOS_COM_TEST_INPROC);
    ASSERT_EQ(com::RegisterServer(server, com::RegistrationScope::kCurrentUser), com::S_OK);
    reg::Key key;
    ASSERT_EQ(reg::Key::Open(reg::Root::kCurrentUser,
                             u"Software\\Classes\\CLSID\\" + com::FormatGuid(t::kCounterClsid) +
                                 u"\\InprocServer32",
                             reg::kRead, key),
              0u);
    // A current-user registration is expected under Software\Classes\CLSID\{clsid}\InprocServer32,
    // with ThreadingModel taken from threadingModel.
    EXPECT_EQ(key.GetString(u"ThreadingModel"), u"Apartment");
    reg::Key appKey;
    // The AppID key is named by appIdKeyName, not by the AppID GUID.
    EXPECT_EQ(reg::Key::Open(reg::Root::kCurrentUser, u"Software\\Classes\\AppID\\CounterLib.DLL",
                             reg::kRead, appKey),
              0u);

    com::ComPtr<t::ICounter> first;
    ASSERT_EQ(com::CoCreateInstance(t::kCounterClsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                    t::IID_ICounter, first.put()),
              com::S_OK);
    // Each Counter object counts from 1 on its own, so successive Next calls give 1 and then 2.
    EXPECT_EQ(first->Next(), 1);
    EXPECT_EQ(first->Next(), 2);
    com::ComPtr<t::ICounter> second;
    // CLSCTX_ALL includes the in-process context, so the same registration serves this request as
    // well.
    ASSERT_EQ(com::CoCreateInstance(t::kCounterClsid, nullptr, com::CLSCTX_ALL, t::IID_ICounter,
                                    second.put()),
              com::S_OK);
    // A count of 1 shows that the second request built a new object instead of handing back the
    // first one.
    EXPECT_EQ(second->Next(), 1) << "a new object";

    com::ComPtr<com::IUnknown> unknown;
    // Passing first as the outer object asks for aggregation, which this class refuses.
    EXPECT_EQ(com::CoCreateInstance(t::kCounterClsid, first.get(), com::CLSCTX_INPROC_SERVER,
                                    com::IID_IUnknown, unknown.put()),
              com::CLASS_E_NOAGGREGATION);
    // The class is created, but it does not offer IDispatch, so the request fails with
    // E_NOINTERFACE.
    EXPECT_EQ(com::CoCreateInstance(t::kCounterClsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                    com::IID_IDispatch, unknown.put()),
              com::E_NOINTERFACE);

    ASSERT_EQ(com::UnregisterServer(server, com::RegistrationScope::kCurrentUser), com::S_OK);
    // Once unregistered, the class is not found at all.
    EXPECT_EQ(com::CoCreateInstance(t::kCounterClsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                    t::IID_ICounter, unknown.put()),
              com::REGDB_E_CLASSNOTREG);
}

// The steps build on one another: each registration stays on the test's temporary machine, so each
// expectation depends on the ones before it.
TEST_F(ComInprocTest, ActivationFailures) {
    com::ComPtr<t::ICounter> counter;
    const auto create = [&](uint32_t context) {
        return com::CoCreateInstance(t::kCounterClsid, nullptr, context, t::IID_ICounter,
                                     counter.put());
    };
    EXPECT_EQ(create(com::CLSCTX_INPROC_SERVER), com::REGDB_E_CLASSNOTREG);

    // A machine-wide entry for a library file that does not exist: the class is found, but its
    // library cannot be loaded.
    ASSERT_EQ(com::RegisterServer(Registration(machine_.root() / "missing.dll"),
                                  com::RegistrationScope::kMachine),
              com::S_OK);
    EXPECT_EQ(create(com::CLSCTX_INPROC_SERVER), com::CO_E_DLLNOTFOUND);
    // A library without DllGetClassObject.
    ASSERT_EQ(
        com::RegisterServer(Registration(TARVOS_WINBIO_LIBRARY), com::RegistrationScope::kMachine),
        com::S_OK);
    // Registering machine-wide again points the same class at a library that loads but lacks
    // DllGetClassObject.
    EXPECT_EQ(create(com::CLSCTX_INPROC_SERVER), com::CO_E_ERRORINDLL);
    // HKEY_CURRENT_USER's registration comes first.
    ASSERT_EQ(com::RegisterServer(Registration(TARVOS_COM_TEST_INPROC),
                                  com::RegistrationScope::kCurrentUser),
              com::S_OK);
    // Only in-process registrations exist, so asking for a local server alone finds no class.
    EXPECT_EQ(create(com::CLSCTX_LOCAL_SERVER), com::REGDB_E_CLASSNOTREG);
    // The current-user entry for the working library wins over the broken machine-wide one that is
    // still registered.
    EXPECT_EQ(create(com::CLSCTX_INPROC_SERVER), com::S_OK);
    EXPECT_TRUE(counter);

    com::CoUninitialize();
    // After CoUninitialize, activation fails before any lookup. The next line initializes again so
    // that TearDown's CoUninitialize has a match.
    EXPECT_EQ(create(com::CLSCTX_INPROC_SERVER), com::CO_E_NOTINITIALIZED);
    ASSERT_TRUE(com::Succeeded(com::CoInitializeEx(nullptr, 0)));
}

}  // namespace
