// Activation of the test server and calls into it: values, errors, interfaces, serialisation on
// the server's apartment, client and server deaths, and the server's lifetime.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <future>

#include "com_server_fixture.h"
#include "platform/registry.h"
#include "testing/child_program.h"

namespace tarvos::platform_tests::com_test {
namespace {

using com::Value;
namespace fs = std::filesystem;

// Two refusals, both with REGDB_E_CLASSNOTREG: a class id that was never registered, and the
// registered Adder asked for with only the in-process context, which its registration does not
// offer.
TEST_F(ComServerTest, UnregisteredClassesAndContextsAreRefused) {
    com::RemoteObject object;
    EXPECT_EQ(com::CoCreateInstance(com::MakeGuid("{00000000-0000-0000-0000-0000000000AB}"),
                                    com::CLSCTX_ALL, kIidAdder, object),
              com::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(com::CoCreateInstance(kClsidAdder, com::CLSCTX_INPROC_SERVER, kIidAdder, object),
              com::REGDB_E_CLASSNOTREG);
    // Failed activations leave the object empty.
    EXPECT_FALSE(object);
}

// Registering the same class again for the current user replaces the fixture's path, so activation
// tries to start a program that does not exist.
TEST_F(ComServerTest, ProgramThatCannotStartFailsTheActivation) {
    ASSERT_EQ(com::RegisterServer(TestRegistration(u"C:\\missing\\server.exe"),
                                  com::RegistrationScope::kCurrentUser),
              com::S_OK);
    com::RemoteObject object;
    EXPECT_EQ(com::CoCreateInstance(kClsidAdder, com::CLSCTX_LOCAL_SERVER, kIidAdder, object),
              com::CO_E_SERVER_EXEC_FAILURE);
}

// The per-user registration wins at first. Once it is removed, activation falls back to the
// machine-wide one, which can only fail.
TEST_F(ComServerTest, PerUserClassesComeBeforeMachineClasses) {
    // A machine-wide registration of a program that cannot start is never tried.
    ASSERT_EQ(com::RegisterServer(TestRegistration(u"C:\\missing\\server.exe"),
                                  com::RegistrationScope::kMachine),
              com::S_OK);
    com::RemoteObject started = Create();
    ASSERT_TRUE(started);
    // The server is killed and waited for, so the later activation cannot reuse it and must start
    // a program from whatever registration is left.
    const pid_t pid = Where(started).first;
    started.Release();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !ProcessAlive(pid); }));
    // Without the per-user one, the machine's is used.
    ASSERT_EQ(
        com::UnregisterServer(TestRegistration(platform::ToWindowsPath(TARVOS_COM_TEST_SERVER)),
                              com::RegistrationScope::kCurrentUser),
        com::S_OK);
    com::RemoteObject object;
    EXPECT_EQ(com::CoCreateInstance(kClsidAdder, com::CLSCTX_ALL, kIidAdder, object),
              com::CO_E_SERVER_EXEC_FAILURE);
}

// Both Creates reach one process. A live count of 2 shows that each Create made a new object
// instead of returning the first.
TEST_F(ComServerTest, ActivationStartsOneServerAndReusesIt) {
    const com::RemoteObject first = Create();
    ASSERT_TRUE(first);
    const auto [pid, thread] = Where(first);
    EXPECT_NE(pid, ::getpid());
    // On Linux the main thread's id equals the process id.
    EXPECT_EQ(thread, pid) << "calls run on the server's main thread";
    const com::RemoteObject second = Create();
    EXPECT_EQ(Where(second).first, pid);
    EXPECT_EQ(LiveObjects(second), 2u);
}

// Six threads activate at once, each in its own multithreaded apartment. A failed activation
// yields pid 0, which the last check rejects. A single distinct pid means one started server
// served them all.
TEST_F(ComServerTest, ConcurrentActivationsShareOneServer) {
    constexpr int kClients = 6;
    std::vector<std::future<pid_t>> started;
    for (int i = 0; i < kClients; ++i) {
        started.push_back(std::async(std::launch::async, [this] {
            com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED);
            const com::RemoteObject object = Create();
            const pid_t pid = object ? Where(object).first : 0;
            com::CoUninitialize();
            return pid;
        }));
    }
    std::set<pid_t> pids;
    for (auto& f : started)
        pids.insert(f.get());
    EXPECT_EQ(pids.size(), 1u);
    EXPECT_EQ(pids.count(0), 0u);
}

// The symlink sits under the machine root's C drive, so the registered Windows path, spaces
// included, resolves to the real test server.
TEST_F(ComServerTest, ServerWithSpacesInItsPathIsStarted) {
    // Registered quoted; an unquoted path would be cut at its first space.
    const fs::path link = machine_.driveC() / "Program Files" / "Com Test" / "server.exe";
    fs::create_directories(link.parent_path());
    fs::create_symlink(TARVOS_COM_TEST_SERVER, link);
    ASSERT_EQ(com::RegisterServer(TestRegistration(u"C:\\Program Files\\Com Test\\server.exe"),
                                  com::RegistrationScope::kCurrentUser),
              com::S_OK);
    EXPECT_TRUE(Create());
}

TEST_F(ComServerTest, StringsBlobsAndNumbersRoundTrip) {
    const com::RemoteObject adder = Create();
    ASSERT_TRUE(adder);
    std::vector<Value> out;
    // An embedded NUL, three code units long, checks that strings are not cut at a zero.
    const std::u16string withZero(u"a\0b", 3);
    // The lock character lies outside the BMP and takes a surrogate pair. Echo reports this string
    // as 14 code units: 2 + 1 + 9 + 1 + 1.
    const std::u16string surrogates = u"\U0001F512 Schlüssel 鍵";
    for (const Value& text :
         {Value::NullString(), Value::String(u""), Value::String(u"plain"), Value::String(withZero),
          Value::String(surrogates), Value::String(std::u16string(200000, u'x'))}) {
        ASSERT_EQ(adder.Invoke(kEcho, {text}, out), com::S_OK);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], text);
        // A null string and an empty one must stay distinct after the round trip.
        EXPECT_EQ(out[0].IsNullString(), text.IsNullString());
        EXPECT_EQ(out[1].AsUInt32(), text.AsString().size());
    }
    // `out` still holds the last echo, the 200000-character string.
    const com::Bstr bstr = out[0].ToBstr();
    EXPECT_EQ(bstr.length(), 200000u);

    // One MiB of bytes with value i*7 mod 256, for example bytes[37] = 259 mod 256 = 3. The
    // pattern is no palindrome, so a missed reversal would show.
    std::vector<uint8_t> bytes(1 << 20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    for (const std::vector<uint8_t>& blob : {std::vector<uint8_t>{}, bytes}) {
        ASSERT_EQ(adder.Invoke(kReverse, {Value::Blob(blob)}, out), com::S_OK);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(
            std::equal(blob.rbegin(), blob.rend(), out[0].AsBlob().begin(), out[0].AsBlob().end()));
    }

    struct Sum {
        int32_t a, b, sum;
    };
    // INT32_MAX + 1 wraps to INT32_MIN because the server adds as unsigned.
    for (const Sum s : {Sum{2, 3, 5}, Sum{-7, 2, -5}, Sum{INT32_MAX, 1, INT32_MIN}}) {
        ASSERT_EQ(adder.Invoke(kAdd, {Value::Int32(s.a), Value::Int32(s.b)}, out), com::S_OK);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].AsInt32(), s.sum);
    }
}

TEST_F(ComServerTest, FailuresReachTheCaller) {
    const com::RemoteObject adder = Create();
    ASSERT_TRUE(adder);
    // `out` starts non-empty, to show that a failing call clears it.
    std::vector<Value> out{Value::Int32(1)};
    EXPECT_EQ(adder.Invoke(kFail, {Value::Int32(com::E_ACCESSDENIED)}, out), com::E_ACCESSDENIED);
    EXPECT_TRUE(out.empty());
    // S_FALSE is a success code, yet it comes back unchanged.
    EXPECT_EQ(adder.Invoke(kFail, {Value::Int32(com::S_FALSE)}, out), com::S_FALSE);
    EXPECT_EQ(adder.Invoke(kAdd, {Value::String(u"1"), Value::Int32(2)}, out), com::E_INVALIDARG);
    // An exception thrown inside the server becomes RPC_E_SERVERFAULT.
    EXPECT_EQ(adder.Invoke(kThrow, {}, out), com::RPC_E_SERVERFAULT);
    // Slot 99 reaches the server's switch and takes its default, E_NOTIMPL.
    EXPECT_EQ(adder.Invoke(99, {}, out), com::E_NOTIMPL);
    // Slots 0 to 2 come back as E_INVALIDARG, not the E_NOTIMPL the server's switch would give, so
    // they are refused before reaching Adder::Invoke.
    for (uint32_t unknownSlot : {0u, 1u, 2u})
        EXPECT_EQ(adder.Invoke(unknownSlot, {}, out), com::E_INVALIDARG);
    // The server lives on after all of them.
    EXPECT_EQ(adder.Invoke(kAdd, {Value::Int32(1), Value::Int32(2)}, out), com::S_OK);
    // A default-constructed handle holds no object, so Invoke gives E_POINTER.
    const com::RemoteObject empty;
    EXPECT_EQ(empty.Invoke(kAdd, {}, out), com::E_POINTER);
}

TEST_F(ComServerTest, InterfacesOfOneObjectShareItAndReferencesAreCounted) {
    com::RemoteObject adder = Create();
    ASSERT_TRUE(adder);
    com::RemoteObject counter;
    // ICounter is asked of the same object. Clone then makes a second handle to that interface.
    ASSERT_EQ(adder.QueryInterface(kIidCounter, counter), com::S_OK);
    EXPECT_EQ(counter.iid(), kIidCounter);
    com::RemoteObject counterAgain;
    ASSERT_EQ(counter.Clone(counterAgain), com::S_OK);
    std::vector<Value> out;
    ASSERT_EQ(counter.Invoke(kIncrement, {}, out), com::S_OK);
    ASSERT_EQ(counterAgain.Invoke(kIncrement, {}, out), com::S_OK);
    EXPECT_EQ(out.at(0).AsInt32(), 2) << "both handles reach one object";
    // Method 7 of IAdder is Add, not Increment.
    ASSERT_EQ(adder.Invoke(kAdd, {Value::Int32(40), Value::Int32(2)}, out), com::S_OK);
    EXPECT_EQ(out.at(0).AsInt32(), 42);

    com::RemoteObject none;
    EXPECT_EQ(adder.QueryInterface(com::MakeGuid("{00000000-0000-0000-0000-0000000000CD}"), none),
              com::E_NOINTERFACE);
    EXPECT_FALSE(none);
    com::RemoteObject unknown;
    // IUnknown is granted even though Adder::Supports does not name it.
    EXPECT_EQ(adder.QueryInterface(com::IID_IUnknown, unknown), com::S_OK);

    // The watcher is a second object, so the count covers adder's object plus itself.
    const com::RemoteObject watcher = Create();
    EXPECT_EQ(LiveObjects(watcher), 2u);
    // The object lives while any reference does.
    adder.Release();
    counter.Release();
    unknown.Release();
    // counterAgain still holds a reference, so the first object survives the three releases.
    EXPECT_EQ(LiveObjects(watcher), 2u);
    ASSERT_EQ(counterAgain.Invoke(kIncrement, {}, out), com::S_OK);
    // The count carries on from 2, proving the surviving object kept its state.
    EXPECT_EQ(out.at(0).AsInt32(), 3);
    counterAgain.Release();
    EXPECT_EQ(LiveObjects(watcher), 1u);
    // Activation asking for an interface the class lacks fails with E_NOINTERFACE.
    EXPECT_EQ(com::CoCreateInstance(kClsidAdder, com::CLSCTX_LOCAL_SERVER,
                                    com::MakeGuid("{00000000-0000-0000-0000-0000000000CD}"), none),
              com::E_NOINTERFACE);
}

// Three clients each make a 300 ms Slow call at once. Slow reports the most calls the server has
// ever seen running together, so 1 means it ran them one after another.
TEST_F(ComServerTest, CallsOfSeveralClientsRunOneAtATimeOnOneThread) {
    const com::RemoteObject first = Create();
    ASSERT_TRUE(first);
    const auto [pid, thread] = Where(first);
    std::vector<std::future<std::pair<com::HRESULT, uint32_t>>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(std::async(std::launch::async, [this] {
            com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED);
            const com::RemoteObject client = Create();
            std::vector<Value> out;
            const com::HRESULT hr = client.Invoke(kSlow, {Value::UInt32(300)}, out);
            com::CoUninitialize();
            return std::pair{hr, out.empty() ? 0u : out[0].AsUInt32()};
        }));
    }
    for (auto& call : calls) {
        const auto [hr, most] = call.get();
        EXPECT_EQ(hr, com::S_OK);
        EXPECT_EQ(most, 1u) << "two calls ran at once";
    }
    // The server and its serving thread stay the same afterwards.
    EXPECT_EQ(Where(first), std::pair(pid, thread));
}

// WaitForSignal clears the flag when it starts, so a Signal sent too early is lost. That is why
// Signal is sent again every 50 ms until the wait returns.
TEST_F(ComServerTest, NestedLoopOfACallServesOtherClients) {
    const com::RemoteObject waiting = Create();
    const com::RemoteObject signalling = Create();
    ASSERT_TRUE(waiting && signalling);
    auto wait = std::async(std::launch::async, [&] {
        std::vector<Value> out;
        const com::HRESULT hr = waiting.Invoke(kWaitForSignal, {Value::UInt32(60000)}, out);
        return hr == com::S_OK && out.size() == 1 ? out[0].AsInt32() : -1;
    });
    // Once the wait runs, the signal is served inside it (and the add too, meanwhile).
    std::vector<Value> out;
    // The add succeeds whether it is served before the wait begins or inside it.
    ASSERT_EQ(signalling.Invoke(kAdd, {Value::Int32(1), Value::Int32(1)}, out), com::S_OK);
    while (wait.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        ASSERT_EQ(signalling.Invoke(kSignal, {}, out), com::S_OK);
    }
    // 1 means the Signal arrived; 0 would mean the 60 s wait timed out.
    EXPECT_EQ(wait.get(), 1);
}

TEST_F(ComServerTest, ObjectsOfAClientThatDiedAreReleased) {
    const com::RemoteObject watcher = Create();
    ASSERT_TRUE(watcher);
    // Where records the server's pid so that TearDown kills it.
    Where(watcher);
    // The child is the server program in client mode: it holds 3 Adder objects in the same machine
    // root.
    tarvos::testing::ChildProgram client(TARVOS_COM_TEST_SERVER, {"--client", "3"},
                                         machine_.root());
    ASSERT_TRUE(client.WaitForLine("ready"));
    // The watcher plus the child's three objects.
    EXPECT_EQ(LiveObjects(watcher), 4u);
    client.Kill();
    // After the kill, the server drops the dead client's objects, leaving only the watcher.
    EXPECT_TRUE(WaitUntil([&] { return LiveObjects(watcher) == 1; }));
}

TEST_F(ComServerTest, KilledServerFailsCallsWithoutHanging) {
    const com::RemoteObject adder = Create();
    const com::RemoteObject other = Create();
    ASSERT_TRUE(adder && other);
    const pid_t pid = Where(adder).first;
    // The 120 s wait keeps this call in flight until the kill.
    auto slow = std::async(std::launch::async, [&] {
        std::vector<Value> out;
        return adder.Invoke(kWaitForSignal, {Value::UInt32(120000)}, out);
    });
    // The slow call is in flight once the server reports its wait running; another call is
    // served inside that wait.
    std::vector<Value> out;
    // Polling WaitsRunning until it reads 1 ensures the wait is running before the kill. The other
    // object's calls are served inside that wait.
    ASSERT_TRUE(WaitUntil([&] {
        return other.Invoke(kWaitsRunning, {}, out) == com::S_OK && out.size() == 1 &&
               out[0].AsUInt32() == 1;
    }));
    ASSERT_EQ(other.Invoke(kAdd, {Value::Int32(1), Value::Int32(1)}, out), com::S_OK);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // The call in flight ends at once with RPC_S_SERVER_UNAVAILABLE instead of waiting out its 120
    // s.
    EXPECT_EQ(slow.get(), com::RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(adder.Invoke(kAdd, {Value::Int32(1), Value::Int32(1)}, out),
              com::RPC_S_SERVER_UNAVAILABLE);
    com::RemoteObject clone;
    EXPECT_EQ(other.Clone(clone), com::RPC_S_SERVER_UNAVAILABLE);

    // The socket it left behind does not keep a new server from starting.
    const com::RemoteObject fresh = Create();
    ASSERT_TRUE(fresh);
    // A new server process answers, not the killed one.
    EXPECT_NE(Where(fresh).first, pid);
}

TEST_F(ComServerTest, ServerEndsSomeSecondsAfterItsLastObjectWasReleased) {
    // A linger time of its own, long beside the few calls it must outlast and short beside the
    // usual 5 seconds.
    constexpr auto kLinger = std::chrono::milliseconds(2000);
    // The variable must be set before Create, so that the server started by that activation reads
    // it.
    const tarvos::testing::ScopedEnvironment linger(kLingerVariable,
                                                    std::to_string(kLinger.count()));
    com::RemoteObject adder = Create();
    ASSERT_TRUE(adder);
    const pid_t pid = Where(adder).first;
    // The pidfd is taken while the server runs; it is not this process's child, so waitpid is not
    // an option.
    const ProcessEnd end(pid);
    adder.Release();
    // Within the linger time a new object comes from the same server, which starts it anew.
    adder = Create();
    EXPECT_EQ(Where(adder).first, pid);
    // The linger time is measured from the last release.
    const auto released = std::chrono::steady_clock::now();
    adder.Release();
    ASSERT_TRUE(end.Wait(std::chrono::seconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - released, kLinger)
        << "ended before the linger time after the last release";
    // The socket is named after the Adder class id and must be gone once the server ends.
    EXPECT_FALSE(fs::exists(SocketFolder() / "{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}.sock"));
}

// A raw connection to the running server's socket, for frames no client would send.
class RawConnection {
public:
    explicit RawConnection(const fs::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The value-initialised address keeps its last byte zero, so the path stays terminated; a
        // longer path is cut.
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // The 30 s receive timeout makes a silent server give recv -1, so ClosedByServer returns
        // false instead of hanging.
        const timeval timeout{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { ::close(fd_); }
    bool connected() const { return connected_; }
    void Send(const std::vector<uint8_t>& bytes) {
        (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // True when the server closed the connection (rather than answering or timing out).
    bool ClosedByServer() {
        uint8_t byte = 0;
        // recv returns 0 only on an orderly close. A reply byte gives 1 and a timeout gives -1.
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Prefixes the body with its length as four little-endian bytes; for example, a 5-byte body gets
// 5, 0, 0, 0 in front.
std::vector<uint8_t> Frame(std::vector<uint8_t> body) {
    const auto n = uint32_t(body.size());
    body.insert(body.begin(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    return body;
}

// An Invoke of Echo on object 1 with the given value bytes.
std::vector<uint8_t> EchoWith(std::vector<uint8_t> valueBytes) {
    // The fixed header bytes come first, then the interface id in little-endian field order, the
    // method number as four bytes, and finally the caller's value bytes.
    std::vector<uint8_t> body = {5, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    const auto iid = kIidAdder;
    for (int i = 0; i < 4; ++i)
        body.push_back(uint8_t(iid.data1 >> (8 * i)));
    body.insert(body.end(), {uint8_t(iid.data2), uint8_t(iid.data2 >> 8), uint8_t(iid.data3),
                             uint8_t(iid.data3 >> 8)});
    body.insert(body.end(), iid.data4.begin(), iid.data4.end());
    body.insert(body.end(), {kEcho, 0, 0, 0});
    body.insert(body.end(), valueBytes.begin(), valueBytes.end());
    return Frame(body);
}

// Each case gets its own connection, which the server must close. Afterwards the regular client
// still works, and the live count shows that no frame created an object.
TEST_F(ComServerTest, MalformedFramesEndTheirConnectionOnly) {
    const com::RemoteObject adder = Create();
    ASSERT_TRUE(adder);
    const fs::path socket = SocketFolder() / "{6A1D3C52-8E0B-4F7A-9B41-2C5D7E9F0A13}.sock";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The first case writes its length prefix by hand instead of through Frame.
    const Case cases[] = {
        {"length beyond the limit", {0xFF, 0xFF, 0xFF, 0x7F, 1}},
        {"unknown kind", Frame({0x42, 1, 0, 0, 0})},
        {"a reply from the client",
         Frame({0x80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"body ends inside a field", Frame({3, 1, 0, 0, 0, 1, 0})},
        {"bytes after the message", Frame({3, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9})},
        {"string longer than the frame", EchoWith({1, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 0})},
        {"blob longer than the frame", EchoWith({1, 0, 0, 0, 5, 100, 0, 0, 0, 1, 2})},
        {"unknown value tag", EchoWith({1, 0, 0, 0, 9})},
        {"more values than allowed", EchoWith({0xFF, 0xFF, 0, 0})},
    };
    for (const Case& c : cases) {
        RawConnection raw(socket);
        ASSERT_TRUE(raw.connected()) << c.what;
        raw.Send(c.bytes);
        EXPECT_TRUE(raw.ClosedByServer()) << c.what;
    }
    std::vector<Value> out;
    EXPECT_EQ(adder.Invoke(kAdd, {Value::Int32(2), Value::Int32(2)}, out), com::S_OK);
    EXPECT_EQ(LiveObjects(adder), 1u);
}

}  // namespace
}  // namespace tarvos::platform_tests::com_test
