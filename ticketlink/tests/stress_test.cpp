// Many client processes at once, some killed in the middle of their work: the service keeps
// serving the others, and every exchange that completes is correct.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_memory.h"
#include "proxy_client.h"

namespace {

using namespace ticketlink_tests;

constexpr int kClients = 32;
constexpr int kExchangesEach = 500;

// Each client keeps a ticket and writes and reads back data of its own; 0 when every answer was
// right, else the number of the first wrong one.
int ClientWork(int client) {
    Proxy proxy = Proxy::Load();
    if (proxy.module == nullptr) return 1;
    uint64_t handle = 0;
    if (proxy.applyToSelf(&handle, 0xFFFFFFFFu) != 0) return 2;
    for (int i = 0; i < kExchangesEach / 2; ++i) {
        const std::string data = "client " + std::to_string(client) + " round " + std::to_string(i);
        if (proxy.setInfo(Low(handle), High(handle), data.data(), uint32_t(data.size())) != 0) {
            return 3;
        }
        void* block = nullptr;
        uint32_t size = 0;
        if (proxy.getInfo(Low(handle), High(handle), &block, &size) != 0) return 4;
        const bool same = size == data.size() && std::memcmp(block, data.data(), size) == 0;
        tarvos::platform::LocalFree(block);
        if (!same) return 5;
    }
    return proxy.release(Low(handle), High(handle)) == 0 ? 0 : 6;
}

using StressTest = ServiceFixture;

TEST_F(StressTest, SurvivingClientsAreServedCorrectlyWhileOthersAreKilled) {
    std::vector<pid_t> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(Fork([i] { return ClientWork(i); }));
    // Every fourth client dies somewhere in the middle of its exchanges.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (int i = 0; i < kClients; i += 4) ::kill(clients[size_t(i)], SIGKILL);

    for (int i = 0; i < kClients; ++i) {
        const int code = Wait(clients[size_t(i)]);
        if (i % 4 == 0) {
            // Killed, or done before the kill came: either way never a wrong answer.
            EXPECT_TRUE(code == 128 + SIGKILL || code == 0) << "client " << i << ": " << code;
        } else {
            EXPECT_EQ(code, 0) << "client " << i;
        }
    }
    // The service still serves newcomers and stops cleanly.
    EXPECT_EQ(InClient([](Proxy& proxy) {
                  uint64_t handle = 0;
                  return proxy.applyToSelf(&handle, 1000) == 0 ? 0 : 1;
              }),
              0);
    StopService();
}

}  // namespace
