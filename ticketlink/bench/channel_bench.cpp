// Round-trip latency of a small command and throughput of 1 MiB of ticket data through
// TicketLink.dll and a running ticket service, each beside a Unix-socket ping-pong between two
// processes measured in the same run; prints the ratios at the end.
//
//   channel_bench [google benchmark options]

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/child_program.h"
#include "testing/temp_machine_root.h"
#include "ticketlink/ticketlink.h"

namespace {

namespace fs = std::filesystem;

// Payload sizes: one 32-bit command argument, and 1 MiB of ticket data.
constexpr size_t kSmall = 4;
constexpr size_t kLarge = 1 << 20;

// Entry points of TicketLink.dll, filled by dlsym in main before any benchmark runs. g_handle
// holds the ticket handle that PRX_ApplyTicketToSelf hands out.
struct Exports {
    decltype(&PRX_DoCommandOperation) doOperation = nullptr;
    decltype(&PRX_ApplyTicketToSelf) applyToSelf = nullptr;
    decltype(&PRX_SetTicketInfo) setInfo = nullptr;
};
Exports g_proxy;
uint64_t g_handle = 0;

// A process that answers every message of `request` bytes with `reply` bytes.
class EchoPeer {
public:
    // Forks a child that reads exactly request bytes and writes back reply bytes until the socket
    // closes or fails; the parent keeps the other end.
    EchoPeer(size_t request, size_t reply) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
        pid_ = ::fork();
        // The child never returns into the benchmark code: it leaves by _exit, which skips the
        // parent's destructors and atexit handlers.
        if (pid_ == 0) {
            ::close(pair[0]);
            std::vector<char> in(request);
            const std::vector<char> out(reply, 'r');
            for (;;) {
                if (!ReadAll(pair[1], in.data(), in.size())) ::_exit(0);
                if (!WriteAll(pair[1], out.data(), out.size())) ::_exit(0);
            }
        }
        ::close(pair[1]);
        socket_ = pair[0];
    }
    // Closing the parent's end makes the child's next read fail so it exits, and waitpid then
    // reaps it.
    ~EchoPeer() {
        ::close(socket_);
        ::waitpid(pid_, nullptr, 0);
    }
    int socket() const { return socket_; }

    // Loops because read and write may move fewer bytes than asked; 0 or an error gives false.
    static bool ReadAll(int fd, char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::read(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    static bool WriteAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    int socket_ = -1;
};

void BM_SmallCommandThroughTheService(benchmark::State& state) {
    uint32_t word = 7;
    for (auto _ : state) {
        // Operation 1 with one u32 argument; the answer is kept so the call is not optimized away.
        benchmark::DoNotOptimize(g_proxy.doOperation(1, &word, sizeof word));
    }
}

void BM_SmallMessageOverUnixSocket(benchmark::State& state) {
    // A packet of one u32 argument each way: 8 + 4 + 4 bytes plus the operation's.
    EchoPeer peer(16 + kSmall, 16);
    std::vector<char> request(16 + kSmall, 'q');
    std::vector<char> reply(16);
    for (auto _ : state) {
        EchoPeer::WriteAll(peer.socket(), request.data(), request.size());
        EchoPeer::ReadAll(peer.socket(), reply.data(), reply.size());
    }
}

void BM_OneMiBOfTicketData(benchmark::State& state) {
    const std::vector<char> data(kLarge, 'd');
    for (auto _ : state) {
        // The 64-bit handle is passed low word first, as the exports expect.
        benchmark::DoNotOptimize(g_proxy.setInfo(uint32_t(g_handle), uint32_t(g_handle >> 32),
                                                 data.data(), uint32_t(data.size())));
    }
    // Lets the benchmark library report throughput in bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLarge));
}

void BM_OneMiBOverUnixSocket(benchmark::State& state) {
    // Each iteration ends only when the peer has read the whole MiB and sent its 16 bytes back.
    EchoPeer peer(kLarge, 16);
    const std::vector<char> data(kLarge, 'd');
    std::vector<char> reply(16);
    for (auto _ : state) {
        EchoPeer::WriteAll(peer.socket(), data.data(), data.size());
        EchoPeer::ReadAll(peer.socket(), reply.data(), reply.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLarge));
}

// Measures real time, not CPU time, since most of each round trip is spent waiting on another
// process.
BENCHMARK(BM_SmallCommandThroughTheService)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SmallMessageOverUnixSocket)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_OneMiBOfTicketData)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_OneMiBOverUnixSocket)->UseRealTime()->Unit(benchmark::kNanosecond);

// Prints as usual and keeps each benchmark's time per iteration.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                // In the run's own time unit; every benchmark here reports nanoseconds.
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() * 1e-9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Returns the first name in map order that starts with prefix, or 0 when none ran, which main
    // treats as missing.
    double Time(const std::string& prefix) const {
        for (const auto& [name, value] : seconds_) {
            if (name.rfind(prefix, 0) == 0) return value;
        }
        return 0;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    tarvos::testing::TempMachineRoot root;
    tarvos::testing::WriteFileBytes(root.root() / "console-session", "0");
    // The service is started with the product folder and the machine root, and it must print ready
    // before anything is measured.
    tarvos::testing::ChildProgram service(TEST_HOST, {PRODUCT_DIR}, root.root());
    if (!service.WaitForLine("ready")) {
        std::fprintf(stderr, "the ticket service did not start\n");
        return 1;
    }
    void* module =
        ::dlopen((fs::path(PRODUCT_DIR) / "TicketLink.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return 1;
    g_proxy.doOperation =
        reinterpret_cast<decltype(g_proxy.doOperation)>(::dlsym(module, "PRX_DoCommandOperation"));
    g_proxy.applyToSelf =
        reinterpret_cast<decltype(g_proxy.applyToSelf)>(::dlsym(module, "PRX_ApplyTicketToSelf"));
    g_proxy.setInfo =
        reinterpret_cast<decltype(g_proxy.setInfo)>(::dlsym(module, "PRX_SetTicketInfo"));
    // The ticket benchmark needs a handle from the service; a nonzero answer is the ticket
    // exports' failure.
    if (g_proxy.applyToSelf(&g_handle, 0xFFFFFFFFu) != 0) {
        std::fprintf(stderr, "no ticket from the service\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Each value is in seconds per iteration.
    const double small = reporter.Time("BM_SmallCommandThroughTheService");
    const double smallBase = reporter.Time("BM_SmallMessageOverUnixSocket");
    const double large = reporter.Time("BM_OneMiBOfTicketData");
    const double largeBase = reporter.Time("BM_OneMiBOverUnixSocket");
    // small/smallBase: 30 us against 10 us prints 3.00x.
    if (small > 0 && smallBase > 0) {
        std::printf(
            "round trip of a small command: %.1f us, Unix-socket ping-pong %.1f us: "
            "%.2fx the baseline's time\n",
            small * 1e6, smallBase * 1e6, small / smallBase);
    }
    // large is seconds per MiB, so 1/large is MiB/s. For example, 2 ms gives 500 MiB/s, and
    // against 1 ms over the socket the ratio 0.5 means half the baseline's throughput.
    if (large > 0 && largeBase > 0) {
        std::printf(
            "1 MiB of ticket data: %.0f MiB/s, over a Unix socket %.0f MiB/s: %.2f of the "
            "baseline's throughput\n",
            1.0 / large, 1.0 / largeBase, largeBase / large);
    }
    ::dlclose(module);
    return 0;
}
