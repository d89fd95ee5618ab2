#pragma once
// The classes of the local-server tests: the test server program serves them, the tests call them.

#include <string>

#include "platform/com/guid.h"
#include "platform/com/registration.h"

namespace tarvos::platform_tests::com_test {

namespace com = tarvos::platform::com;

inline constexpr com::Guid kClsidAdder = com::MakeGuid("{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}");
inline constexpr com::Guid kIidAdder = com::MakeGuid("{3F2B8C61-5D4E-4A97-B0C3-7E1F2A3B4C5D}");
inline constexpr com::Guid kIidCounter = com::MakeGuid("{9C4E1B27-6A3F-4D58-8E02-B1C3D5E7F901}");
inline constexpr com::Guid kAppId = com::MakeGuid("{1B7E4D93-2C6A-4F15-A8D0-3E5F7B9C1D24}");
inline constexpr com::Guid kLibId = com::MakeGuid("{5D8F2A46-9B1C-4E37-86F5-0A2C4E6B8D1F}");

// IAdder, after IDispatch.
enum AdderMethod : uint32_t {
    kAdd = 7,        // (int32 a, int32 b) -> int32 sum
    kEcho,           // (string s) -> string s, uint32 length
    kReverse,        // (blob b) -> blob reversed
    kSlow,           // (uint32 ms) -> uint32 most calls seen running at once
    kWhere,          // () -> uint32 thread id, uint32 process id
    kWaitForSignal,  // (uint32 ms) -> int32 1 when Signal came, running the apartment meanwhile
    kSignal,         // ()
    kLiveObjects,    // () -> uint32 objects alive in the server
    kFail,           // (int32 hr) -> returns hr
    kThrow,          // () -> throws inside the server
    kWaitsRunning,   // () -> uint32 WaitForSignal calls running now
};
// The test server's linger time in milliseconds, when this variable is set for its activation.
inline constexpr char kLingerVariable[] = "TARVOS_COM_TEST_LINGER_MS";

// ICounter, after IDispatch: Increment() -> int32 the object's count so far.
inline constexpr uint32_t kIncrement = 7;

inline com::ServerRegistration TestRegistration(const std::u16string& serverPath) {
    com::ServerRegistration server;
    server.serverPath = serverPath;
    server.appId = kAppId;
    server.appName = u"ComTestServer";
    server.classes.push_back({kClsidAdder, u"Adder Class", u"ComTest.Adder.1", u"ComTest.Adder"});
    server.typeLib = com::TypeLibRegistration{kLibId, u"1.0", u"ComTest 1.0 Type Library"};
    return server;
}

}  // namespace tarvos::platform_tests::com_test
