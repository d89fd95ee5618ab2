// Registering a local server's classes, machine-wide and per account, by call and by switch.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "com_test_classes.h"
#include "platform/com/registration.h"
#include "platform/registry.h"
#include "testing/child_program.h"
#include "testing/temp_machine_root.h"

namespace com = tarvos::platform::com;
namespace reg = tarvos::platform::registry;
namespace t = tarvos::platform_tests::com_test;

namespace {

// The path contains spaces, so the LocalServer32 value expected below is quoted. The space-free
// path in the ProgID test below is expected unquoted.
constexpr char16_t kServerPath[] = u"C:\\Program Files\\Com Test\\ComTest.exe";

std::optional<std::u16string> Read(reg::Root root, const std::u16string& path,
                                   std::u16string_view name = u"") {
    reg::Key key;
    if (reg::Key::Open(root, u"Software\\Classes\\" + path, reg::kRead, key) != 0) {
        return std::nullopt;
    }
    return key.GetString(name);
}

// A key counts as existing only when it can be opened for reading under Software\Classes.
bool Exists(reg::Root root, const std::u16string& path) {
    reg::Key key;
    return reg::Key::Open(root, u"Software\\Classes\\" + path, reg::kRead, key) == 0;
}

// Runs each test once with machine-wide scope and once with current-user scope.
class ComRegistrationTest : public ::testing::TestWithParam<com::RegistrationScope> {
protected:
    // Maps the scope to its hive: kMachine to kLocalMachine, any other scope to kCurrentUser.
    reg::Root root() const {
        return GetParam() == com::RegistrationScope::kMachine ? reg::Root::kLocalMachine
                                                              : reg::Root::kCurrentUser;
    }
    // The hive that registration in the current scope must leave untouched.
    reg::Root otherRoot() const {
        return root() == reg::Root::kLocalMachine ? reg::Root::kCurrentUser
                                                  : reg::Root::kLocalMachine;
    }

    // Each test gets its own TempMachineRoot.
    tarvos::testing::TempMachineRoot machine_;
};

TEST_P(ComRegistrationTest, WritesEveryKeyAndRemovesThemAgain) {
    const auto server = t::TestRegistration(kServerPath);
    ASSERT_EQ(com::RegisterServer(server, GetParam()), com::S_OK);

    const std::u16string clsid = u"CLSID\\{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}";
    const std::u16string appId = u"{1B7E4D93-2C6A-4F15-A8D0-3E5F7B9C1D24}";
    const std::u16string libId = u"{5D8F2A46-9B1C-4E37-86F5-0A2C4E6B8D1F}";
    struct Expected {
        std::u16string key;
        std::u16string name;
        std::u16string value;
    };
    // Each entry gives a key under Software\Classes, a value name (empty for the default value)
    // and the text expected there.
    const Expected expected[] = {
        {clsid, u"", u"Adder Class"},
        {clsid, u"AppID", appId},
        {clsid + u"\\LocalServer32", u"", u"\"C:\\Program Files\\Com Test\\ComTest.exe\""},
        {clsid + u"\\ProgID", u"", u"ComTest.Adder.1"},
        {clsid + u"\\VersionIndependentProgID", u"", u"ComTest.Adder"},
        {clsid + u"\\TypeLib", u"", libId},
        {u"ComTest.Adder.1", u"", u"Adder Class"},
        {u"ComTest.Adder.1\\CLSID", u"", u"{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}"},
        {u"ComTest.Adder", u"", u"Adder Class"},
        {u"ComTest.Adder\\CLSID", u"", u"{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}"},
        {u"ComTest.Adder\\CurVer", u"", u"ComTest.Adder.1"},
        {u"AppID\\" + appId, u"", u"ComTestServer"},
        {u"AppID\\ComTest.exe", u"AppID", appId},
        {u"TypeLib\\" + libId + u"\\1.0", u"", u"ComTest 1.0 Type Library"},
        {u"TypeLib\\" + libId + u"\\1.0\\0\\win32", u"", kServerPath},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(Read(root(), e.key, e.name), e.value) << std::string(e.key.begin(), e.key.end());
        // Registration must write only to the chosen hive; none of the keys may appear in the
        // other one.
        EXPECT_FALSE(Exists(otherRoot(), e.key));
    }
    // Only the existence of the Programmable key is checked, not any value in it.
    EXPECT_TRUE(Exists(root(), clsid + u"\\Programmable"));

    ASSERT_EQ(com::UnregisterServer(server, GetParam()), com::S_OK);
    for (const auto& e : expected)
        EXPECT_FALSE(Exists(root(), e.key)) << std::string(e.key.begin(), e.key.end());
    // Unregistering removes the whole TypeLib\{lib} key, not just its 1.0 subkey.
    EXPECT_FALSE(Exists(root(), u"TypeLib\\" + libId));
    // Nothing left to remove is no failure.
    EXPECT_EQ(com::UnregisterServer(server, GetParam()), com::S_OK);
}

TEST_P(ComRegistrationTest, LeavesAProgIdThatAnotherClassTookOver) {
    // A path without spaces, which is expected to stay unquoted in LocalServer32.
    const auto server = t::TestRegistration(u"C:\\Test\\ComTest.exe");
    ASSERT_EQ(com::RegisterServer(server, GetParam()), com::S_OK);
    EXPECT_EQ(Read(root(), u"CLSID\\{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}\\LocalServer32"),
              u"C:\\Test\\ComTest.exe");
    com::ServerRegistration other = t::TestRegistration(u"C:\\Test\\Other.exe");
    // A second server with its own class, versioned ProgID and AppID, and no type library. It
    // keeps the version-independent ProgID "ComTest.Adder" from TestRegistration, so its
    // registration points that ProgID at the other class.
    other.classes[0].clsid = com::MakeGuid("{00000000-1111-2222-3333-444444444444}");
    other.classes[0].progId = u"Other.Adder.1";
    other.appId = com::MakeGuid("{00000000-1111-2222-3333-555555555555}");
    other.typeLib.reset();
    ASSERT_EQ(com::RegisterServer(other, GetParam()), com::S_OK);  // takes "ComTest.Adder"

    ASSERT_EQ(com::UnregisterServer(server, GetParam()), com::S_OK);
    // The first server still removes its own versioned ProgID.
    EXPECT_FALSE(Exists(root(), u"ComTest.Adder.1"));
    // The version-independent ProgID now names the other class, so unregistering the first server
    // must leave it alone.
    EXPECT_EQ(Read(root(), u"ComTest.Adder\\CLSID"), u"{00000000-1111-2222-3333-444444444444}");
    EXPECT_TRUE(Exists(root(), u"Other.Adder.1"));
}

TEST_P(ComRegistrationTest, ProgIdsNameTheirClassUntilUnregistered) {
    const auto server = t::TestRegistration(kServerPath);
    const com::Guid clsid = server.classes[0].clsid;
    com::Guid found;
    // Before registration the ProgID is unknown.
    EXPECT_EQ(com::CLSIDFromProgID(u"ComTest.Adder.1", &found), com::CO_E_CLASSSTRING);
    ASSERT_EQ(com::RegisterServer(server, GetParam()), com::S_OK);
    // The versioned ProgID, the version-independent one and a lower-case spelling are all expected
    // to resolve to the same class.
    for (const char16_t* progId : {u"ComTest.Adder.1", u"ComTest.Adder", u"comtest.adder"}) {
        EXPECT_EQ(com::CLSIDFromProgID(progId, &found), com::S_OK);
        EXPECT_EQ(found, clsid);
    }
    // An empty ProgID never resolves.
    EXPECT_EQ(com::CLSIDFromProgID(u"", &found), com::CO_E_CLASSSTRING);
    ASSERT_EQ(com::UnregisterServer(server, GetParam()), com::S_OK);
    EXPECT_EQ(com::CLSIDFromProgID(u"ComTest.Adder", &found), com::CO_E_CLASSSTRING);
    // A failed lookup leaves found as the null GUID, not the class found earlier.
    EXPECT_TRUE(found.IsNull());
}

TEST_P(ComRegistrationTest, ATypeLibraryAloneAndAServerWithoutAppId) {
    const com::TypeLibRegistration lib{com::MakeGuid("{5D8F2A46-9B1C-4E37-86F5-0A2C4E6B8D1F}"),
                                       u"1.0", u"Lib"};
    const std::u16string libKey = u"TypeLib\\{5D8F2A46-9B1C-4E37-86F5-0A2C4E6B8D1F}";
    // Registers a type library on its own, with no server, at version 1.0 under the name "Lib".
    ASSERT_EQ(com::RegisterTypeLib(lib, kServerPath, GetParam()), com::S_OK);
    EXPECT_EQ(Read(root(), libKey + u"\\1.0\\0\\win32"), kServerPath);

    auto server = t::TestRegistration(kServerPath);
    // With a null AppID and no type library, registration must create no AppID key at all and no
    // AppID value on the class.
    server.appId = com::Guid{};
    server.typeLib.reset();
    ASSERT_EQ(com::RegisterServer(server, GetParam()), com::S_OK);
    EXPECT_FALSE(Exists(root(), u"AppID"));
    EXPECT_FALSE(Read(root(), u"CLSID\\{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}", u"AppID"));
    ASSERT_EQ(com::UnregisterServer(server, GetParam()), com::S_OK);

    // The type library registered alone is also removed alone, taking its whole TypeLib key with
    // it.
    ASSERT_EQ(com::UnregisterTypeLib(lib, GetParam()), com::S_OK);
    EXPECT_FALSE(Exists(root(), libKey));
}

// Creates the two runs of each ComRegistrationTest test: machine-wide and current-user.
INSTANTIATE_TEST_SUITE_P(Scopes, ComRegistrationTest,
                         ::testing::Values(com::RegistrationScope::kMachine,
                                           com::RegistrationScope::kCurrentUser));

TEST(ComServerCommandLine, RecognisesTheSwitchesInAnySpelling) {
    tarvos::testing::TempMachineRoot machine;
    const auto server = t::TestRegistration(u"C:\\Test\\ComTest.exe");
    const std::u16string localServer =
        u"CLSID\\{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}\\LocalServer32";
    struct Case {
        std::vector<std::string> arguments;
        bool exit;
        bool embedding;
        bool machineKey;  // the machine-wide key exists afterwards
        bool userKey;
    };
    // Each case gives the arguments and the expected exit flag, embedding flag and resulting
    // machine and user keys. Case matters nowhere, and an argument the code does not know, such as
    // "--x", does not stop a later switch from acting.
    const Case cases[] = {
        {{}, false, false, false, false},
        {{"-Embedding"}, false, true, false, false},
        {{"/embedding"}, false, true, false, false},
        {{"RegServer"}, false, false, false, false},  // a switch needs its '-' or '/'
        {{"/RegServer"}, true, false, true, false},
        {{"-unregserver"}, true, false, false, false},
        {{"-REGSERVERPERUSER"}, true, false, false, true},
        {{"/UnregServerPerUser"}, true, false, false, false},
        {{"--x", "/regserverperuser"}, true, false, false, true},
    };
    for (const Case& c : cases) {
        const auto command = com::HandleServerCommandLine(server, c.arguments);
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.back();
        EXPECT_EQ(command.exit, c.exit) << shown;
        EXPECT_EQ(command.embedding, c.embedding) << shown;
        // Every case, including the registering ones, is expected to report exit code 0.
        EXPECT_EQ(command.exitCode, 0) << shown;
        EXPECT_EQ(Exists(reg::Root::kLocalMachine, localServer), c.machineKey) << shown;
        EXPECT_EQ(Exists(reg::Root::kCurrentUser, localServer), c.userKey) << shown;
        // Both scopes are cleared after each case so the next one starts with no keys.
        // Unregistering with nothing to remove succeeds, so the results are not checked.
        com::UnregisterServer(server, com::RegistrationScope::kMachine);
        com::UnregisterServer(server, com::RegistrationScope::kCurrentUser);
    }
}

TEST(ComServerCommandLine, ServerProgramRegistersItsOwnPath) {
    tarvos::testing::TempMachineRoot machine;
    const std::u16string localServer =
        u"CLSID\\{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}\\LocalServer32";
    {
        // The child program runs against this test's machine root, so its current-user
        // registration lands where Read looks. Leaving the block ends the child object after
        // Finish.
        tarvos::testing::ChildProgram server(TARVOS_COM_TEST_SERVER, {"/RegServerPerUser"},
                                             machine.root());
        ASSERT_EQ(server.Finish(), 0);
    }
    const auto registered = Read(reg::Root::kCurrentUser, localServer);
    ASSERT_TRUE(registered);
    // The program's host path, in its Windows form (Z: is the host's root).
    EXPECT_EQ(registered->find(u"Z:\\"), registered->starts_with(u"\"") ? 1u : 0u);
    EXPECT_NE(registered->find(u"platform_com_test_server"), std::u16string::npos);
    {
        tarvos::testing::ChildProgram server(TARVOS_COM_TEST_SERVER, {"-UnregServerPerUser"},
                                             machine.root());
        ASSERT_EQ(server.Finish(), 0);
    }
    // The child's unregister switch removes the key it wrote.
    EXPECT_FALSE(Exists(reg::Root::kCurrentUser, localServer));
}

}  // namespace
