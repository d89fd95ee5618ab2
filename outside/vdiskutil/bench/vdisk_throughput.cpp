// vdisk_throughput: how fast files are written and read inside an open Coffer, compared with the
// plain folder that holds its image, in one run on the same disk.
//
//     vdisk_throughput [--size MiB] [--rounds N] [--dir folder]
//
// Each round writes a file of random bytes in 1 MiB pieces and fsyncs it, then (after the page
// cache is dropped) reads it back, in the plain folder and then in the Coffer; the rounds of the
// two alternate, so that a change in the machine's load falls on both. The plain file is also
// read once more with O_DIRECT. The best round of each is reported with the Coffer's share of the
// plain figure. Needs the system account: it mounts the Coffer and drops the caches between
// phases.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_root.h"
#include "platform/win_path.h"
#include "vdiskutil/vdiskutil.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kPiece = 1 << 20;
constexpr size_t kDirectAlignment = 4096;
// Plain reads this many times faster than plain writes are taken to come from a cache.
constexpr double kCachedReadFactor = 3;
constexpr std::array<uint8_t, 16> kAuthKey = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

struct Options {
    size_t sizeMiB = 128;
    int rounds = 3;
    fs::path folder = "/var/tmp";
};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {
        if (fd_ < 0) throw std::runtime_error(std::string("open: ") + std::strerror(errno));
    }
    ~Fd() { ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A machine root of its own under the folder, removed at the end with whatever was mounted.
class BenchMachine {
public:
    explicit BenchMachine(const fs::path& folder) {
        std::string pattern = (folder / "tarvos-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a root");
        root_ = pattern;
        fs::create_directories(root_ / "drive_c");
        std::ofstream(root_ / "drives") << "C: drive_c fixed NTFS\nZ: / fixed\n";
        tarvos::platform::SetMachineRootForProcess(root_);
    }
    ~BenchMachine() {
        VIZUV_MediaRemove(0);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;

    fs::path driveC() const { return root_ / "drive_c"; }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

void DropCaches() {
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    if (!drop) throw std::runtime_error("cannot drop the caches (root needed)");
}

void Check(long result, const char* what) {
    if (result != 0)
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(result));
}

// MiB/s of writing the file (fsync included).
double WriteFile(const fs::path& path, const std::vector<uint8_t>& data) {
    const auto start = Clock::now();
    {
        Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        for (size_t done = 0; done < data.size(); done += kPiece) {
            if (::write(file.get(), data.data() + done, kPiece) != ssize_t(kPiece))
                throw std::runtime_error("short write");
        }
        if (::fsync(file.get()) != 0) throw std::runtime_error("fsync failed");
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    return double(data.size()) / kPiece / took.count();
}

// MiB/s of reading the file back from a cold cache; checks the contents.
double ReadFile(const fs::path& path, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> piece(kPiece);
    const auto start = Clock::now();
    {
        Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        for (size_t done = 0; done < data.size(); done += kPiece) {
            size_t have = 0;
            while (have < kPiece) {
                const ssize_t got = ::read(file.get(), piece.data() + have, kPiece - have);
                if (got <= 0) throw std::runtime_error("short read");
                have += size_t(got);
            }
            if (std::memcmp(piece.data(), data.data() + done, kPiece) != 0)
                throw std::runtime_error("read back other bytes than written");
        }
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    return double(data.size()) / kPiece / took.count();
}

// MiB/s of reading the file back with O_DIRECT (around the page cache, straight from the disk
// or what stands for it); checks the contents.
double ReadFileDirect(const fs::path& path, const std::vector<uint8_t>& data) {
    struct Free {
        void operator()(uint8_t* memory) const { std::free(memory); }
    };
    const std::unique_ptr<uint8_t, Free> piece(
        static_cast<uint8_t*>(std::aligned_alloc(kDirectAlignment, kPiece)));
    if (!piece) throw std::runtime_error("no memory for a direct read");
    const auto start = Clock::now();
    {
        Fd file(::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
        for (size_t done = 0; done < data.size(); done += kPiece) {
            if (::pread(file.get(), piece.get(), kPiece, off_t(done)) != ssize_t(kPiece))
                throw std::runtime_error("short direct read");
            if (std::memcmp(piece.get(), data.data() + done, kPiece) != 0)
                throw std::runtime_error("read back other bytes than written");
        }
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    return double(data.size()) / kPiece / took.count();
}

struct Figures {
    double write = 0;
    double read = 0;
    // Plain folder only: reading with O_DIRECT.
    double directRead = 0;
    // CPU seconds of the volume server in all write and all read phases.
    double writeCpu = 0;
    double readCpu = 0;
};

// CPU seconds the process has used so far (user and system), from /proc; 0 when unreadable.
double CpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// The volume server's pid from the machine's disk state.
int ServerPid(const fs::path& root) {
    std::ifstream state(root / "vdisk" / "0.state");
    std::string line;
    while (std::getline(state, line)) {
        if (line.rfind("daemon_pid=", 0) == 0) return std::stoi(line.substr(11));
    }
    return 0;
}

// One round in `folder`, its best figures kept in `best`. server: the volume server's pid, whose
// CPU time is counted; 0 for none. direct: also read the file with O_DIRECT.
void MeasureRound(const fs::path& folder, const std::vector<uint8_t>& data, int server, bool direct,
                  Figures& best) {
    const fs::path file = folder / "throughput.bin";
    DropCaches();
    double cpu = server != 0 ? CpuSeconds(server) : 0;
    best.write = std::max(best.write, WriteFile(file, data));
    if (server != 0) best.writeCpu += CpuSeconds(server) - cpu;
    DropCaches();
    cpu = server != 0 ? CpuSeconds(server) : 0;
    best.read = std::max(best.read, ReadFile(file, data));
    if (server != 0) best.readCpu += CpuSeconds(server) - cpu;
    if (direct) {
        DropCaches();
        best.directRead = std::max(best.directRead, ReadFileDirect(file, data));
    }
    fs::remove(file);
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + std::string(name));
        const char* value = argv[++i];
        if (name == "--size") {
            options.sizeMiB = std::stoul(value);
        } else if (name == "--rounds") {
            options.rounds = std::stoi(value);
        } else if (name == "--dir") {
            options.folder = value;
        } else {
            throw std::invalid_argument("unknown option " + std::string(name));
        }
    }
    if (options.sizeMiB == 0 || options.rounds <= 0)
        throw std::invalid_argument("bad size or rounds");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = Parse(argc, argv);
        if (::geteuid() != 0) throw std::runtime_error("run as root: it mounts and drops caches");
        std::vector<uint8_t> data(options.sizeMiB * kPiece);
        std::mt19937_64 random(42);
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            const uint64_t word = random();
            std::memcpy(data.data() + i, &word, 8);
        }

        const BenchMachine machine(options.folder);
        const uint32_t imageMB = uint32_t(options.sizeMiB * 2 + 64);
        Check(VIZUV_CreateDiskFile("C:\\bench.vmdf", imageMB, kAuthKey.data(), 16), "create");
        Check(VIZUV_DiskMount(0, "C:\\bench.vmdf", kAuthKey.data(), 16, "Coffer"), "mount");
        Check(long(VIZUV_DiskShow(0, "Coffer", 0)), "show");
        const auto drive = tarvos::platform::FindDrive(VIZUV_QueryDriveLetter(0));
        if (!drive) throw std::runtime_error("the Coffer has no drive letter");

        const fs::path plain = machine.driveC() / "plain";
        fs::create_directories(plain);
        Figures base;
        Figures coffer;
        const int server = ServerPid(machine.root());
        for (int round = 0; round < options.rounds; ++round) {
            MeasureRound(plain, data, 0, true, base);
            MeasureRound(drive->target, data, server, false, coffer);
        }

        std::printf("sequential %zu MiB, best of %d, folder %s\n", options.sizeMiB, options.rounds,
                    options.folder.c_str());
        std::printf("%-10s %12s %12s\n", "", "write MiB/s", "read MiB/s");
        std::printf("%-10s %12.1f %12.1f\n", "plain", base.write, base.read);
        std::printf("%-10s %12s %12.1f\n", "plain dio", "", base.directRead);
        std::printf("%-10s %12.1f %12.1f\n", "coffer", coffer.write, coffer.read);
        std::printf("%-10s %12.2f %12.2f\n", "ratio", coffer.write / base.write,
                    coffer.read / base.read);
        std::printf("%-10s %12s %12.2f\n", "ratio dio", "", coffer.read / base.directRead);
        // Wall-clock figures follow whatever else runs on the machine; the server's own CPU time
        // per MiB moved follows it much less.
        const double moved = double(options.sizeMiB) * options.rounds;
        std::printf("%-10s %12.2f %12.2f\n", "srv ms/MiB", coffer.writeCpu * 1000 / moved,
                    coffer.readCpu * 1000 / moved);
        // Reads several times faster than fsynced writes to the same disk point to a cache beneath
        // this machine (a hypervisor's): the plain read figure then measures that cache. The
        // Coffer's reads of its image come through the same cache, with decryption and a FUSE
        // round trip on top.
        if (base.read > kCachedReadFactor * base.write) {
            std::printf(
                "note: plain reads ran %.1fx faster than plain writes; they were most likely "
                "served from the host's cache, not the disk\n",
                base.read / base.write);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vdisk_throughput: %s\n", e.what());
        return 1;
    }
}
