// cryptflow_bench: how long the engine takes to encrypt many small files and one large file,
// beside the `tarvos encrypt` command given all the files at once and beside an openssl + sha1sum
// shell loop run per file, all measured in the same run on the same folder (a tmpfs, so the disk
// does not decide).
//
//     cryptflow_bench [--files N] [--file-kib K] [--large-mib M] [--dir folder]
//
// As root it works on a private tmpfs mounted in a mount namespace of its own (gone with the
// process, even a killed one); otherwise, or with --dir, in the folder given (a tmpfs such as
// /run/user/<uid> is not usable: the engine refuses files under the host's system folders, /dev
// and /run among them), by default the temporary folder.
//
// The large file's size is also taken from CRYPTFLOW_BENCH_LARGE_MIB (the option wins). Every
// phase gets fresh input files, made before its clock starts; everything is removed at the end.
// It is no test: the goals are printed with met / not met, nothing fails on them.

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console_output.h"
#include "cryptflow/cryption_impl.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "testing/cipher_inputs.h"
#include "testing/program_run.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarvos::testing::WriteFileBytes;

constexpr char16_t kPassword[] = u"Bench 2026";
constexpr size_t kMiB = size_t(1) << 20;
// A small-file run is counted ahead only when it is faster; the large file may take this much
// longer than the tarvos command.
constexpr double kLargeFileAllowance = 1.1;
const std::chrono::seconds kProgramTimeout(6 * 3600);

struct Options {
    size_t files = 10'000;
    size_t fileKiB = 4;
    size_t largeMiB = 1024;
    // Empty: a private tmpfs as root, else the temporary folder.
    fs::path folder;
};

Options Parse(int argc, char** argv) {
    Options options;
    if (const char* large = std::getenv("CRYPTFLOW_BENCH_LARGE_MIB")) {
        options.largeMiB = std::stoul(large);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + std::string(name));
        const char* value = argv[++i];
        if (name == "--files") {
            options.files = std::stoul(value);
        } else if (name == "--file-kib") {
            options.fileKiB = std::stoul(value);
        } else if (name == "--large-mib") {
            options.largeMiB = std::stoul(value);
        } else if (name == "--dir") {
            options.folder = value;
        } else {
            throw std::invalid_argument("unknown option " + std::string(name));
        }
    }
    if (options.files == 0 || options.largeMiB == 0) {
        throw std::invalid_argument("--files and --large-mib must be above 0");
    }
    return options;
}

// Makes `count` files of `size` bytes (each its own content) in a new folder.
std::vector<fs::path> MakeSmallFiles(const fs::path& folder, size_t count, size_t size) {
    fs::create_directories(folder);
    std::vector<fs::path> files;
    files.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        files.push_back(folder / ("file-" + std::to_string(i) + ".bin"));
        WriteFileBytes(files.back(), tarvos::testing::Pattern(size, uint32_t(i + 1)));
    }
    return files;
}

fs::path MakeLargeFile(const fs::path& folder, size_t mib) {
    fs::create_directories(folder);
    const fs::path file = folder / "large.bin";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < mib; ++i) {
        const std::string piece = tarvos::testing::Pattern(kMiB, uint32_t(i + 1));
        out.write(piece.data(), std::streamsize(piece.size()));
    }
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

// The engine's command line for an encryption of the files: a UTF-16LE list file, one Windows
// path a line.
std::u16string EncryptCommand(const fs::path& list, const std::vector<fs::path>& files) {
    std::string bytes;
    for (const fs::path& file : files) {
        for (const char16_t unit : tarvos::platform::ToWindowsPath(file) + u"\n") {
            bytes.push_back(char(unit & 0xFF));
            bytes.push_back(char(unit >> 8));
        }
    }
    WriteFileBytes(list, bytes);
    return u"-e \"" + tarvos::platform::ToWindowsPath(list) + u"\"";
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds the engine takes for the files, from reading its command line to the last file.
double RunEngine(const fs::path& list, const std::vector<fs::path>& files) {
    const std::u16string commandLine = EncryptCommand(list, files);
    const auto start = Clock::now();
    CCryptionImpl engine;
    if (engine.InitCryptionImpl({nullptr, nullptr, commandLine.c_str()}) != 0 ||
        engine.m_status != CRYPTFLOW_STATUS_OK) {
        throw std::runtime_error("the engine refused its list: status " +
                                 std::to_string(engine.m_status));
    }
    if (engine.SetNewPassword(kPassword, nullptr) != 0) {
        throw std::runtime_error("the engine refused the password");
    }
    const int32_t result = engine.DoCryption();
    const double took = Seconds(start);
    if (result != 0 ||
        engine.GetTypeFileCount(CRYPTFLOW_RESULT_ENCRYPTED) != int32_t(files.size())) {
        throw std::runtime_error(
            "the engine converted " +
            std::to_string(engine.GetTypeFileCount(CRYPTFLOW_RESULT_ENCRYPTED)) + " of " +
            std::to_string(files.size()) + " files (" +
            std::to_string(engine.GetFailedFileCount()) + " failed)");
    }
    return took;
}

double RunProgramTimed(const fs::path& program, const std::vector<std::string>& arguments,
                       const tarvos::testing::Environment& environment) {
    const auto start = Clock::now();
    const tarvos::testing::ProgramResult run = tarvos::testing::RunProgram(
        program, arguments,
        {.environment = environment, .ownSession = true, .timeout = kProgramTimeout});
    const double took = Seconds(start);
    if (run.exitCode != 0) {
        throw std::runtime_error(program.filename().string() + " ended with " +
                                 std::to_string(run.exitCode) + ": " + run.err);
    }
    return took;
}

// `tarvos encrypt` given every file at once, the password from a file.
double RunTarvos(const tarvos::testing::TempMachineRoot& root, const fs::path& passwordFile,
                 const std::vector<fs::path>& files) {
    std::vector<std::string> arguments{"encrypt", "--password-file", passwordFile.string()};
    for (const fs::path& file : files)
        arguments.push_back(file.string());
    return RunProgramTimed(TARVOS_PROGRAM, arguments,
                           tarvos::testing::MachineRootEnvironment(root.root()));
}

// What a person would script: one openssl and one sha1sum per file. The key and IV are given in
// hex, so no per-file key derivation weighs on the loop.
double RunOpensslLoop(const fs::path& folder) {
    const std::string script =
        "cd \"$1\" && for f in *.bin; do "
        "openssl enc -aes-256-cfb -K "
        "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f "
        "-iv 000102030405060708090a0b0c0d0e0f -in \"$f\" -out \"$f.enc\" || exit 1; "
        "sha1sum \"$f\" >> sums.txt || exit 1; done";
    return RunProgramTimed("/bin/sh", {"-c", script, "sh", folder.string()},
                           tarvos::testing::ProcessEnvironment());
}

// A tmpfs mounted on a new folder of the temporary folder, in a mount namespace of this process
// alone; unmounted and its folder removed at the end.
class PrivateTmpfs {
public:
    PrivateTmpfs() {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            throw std::runtime_error(std::string("no private mount namespace: ") +
                                     std::strerror(errno));
        }
        std::string pattern = (fs::temp_directory_path() / "cryptflow-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder");
        folder_ = pattern;
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0) {
            const int error = errno;
            fs::remove(folder_);
            throw std::runtime_error(std::string("cannot mount a tmpfs: ") + std::strerror(error));
        }
    }
    ~PrivateTmpfs() {
        ::umount2(folder_.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove(folder_, ec);
    }
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
};

// Figures go to the real stdout; CipherCore's own console lines (one per file it encrypts) go
// where they go in the tarvos command and in a host without a console: nowhere.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
    std::array<char, 512> line{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line.data(), line.size(), format, arguments);
    va_end(arguments);
    tarvos::cli::PrintResultText(line.data());
}

const char* Verdict(bool met) {
    return met ? "met" : "not met";
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options options = Parse(argc, argv);
        tarvos::cli::ReserveStdoutForResults();
        std::optional<PrivateTmpfs> tmpfs;
        std::string where = options.folder.string();
        if (options.folder.empty() && ::geteuid() == 0) {
            tmpfs.emplace();
            options.folder = tmpfs->folder();
            where = "a private tmpfs";
        } else if (options.folder.empty()) {
            options.folder = fs::temp_directory_path();
            where = options.folder.string() + " (not root: no private tmpfs)";
        }
        // The machine root, and with it every file of the run, lives in the chosen folder.
        if (::setenv("TMPDIR", options.folder.c_str(), 1) != 0) {
            throw std::runtime_error("cannot set TMPDIR");
        }
        const tarvos::testing::TempMachineRoot root;
        const fs::path work = root.work();
        const fs::path passwordFile = root.root() / "password";
        WriteFileBytes(passwordFile, tarvos::platform::WideToUtf8(kPassword) + "\n");
        const size_t fileSize = options.fileKiB * 1024;

        Print("cryptflow_bench in %s: %zu files of %zu KiB, one file of %zu MiB\n", where.c_str(),
              options.files, options.fileKiB, options.largeMiB);

        // Many small files; each phase on its own fresh copy, removed after it.
        const auto smallPhase = [&](const std::string& name, auto run) {
            const fs::path folder = work / name;
            const std::vector<fs::path> files = MakeSmallFiles(folder, options.files, fileSize);
            const double took = run(folder, files);
            fs::remove_all(folder);
            Print("  %-28s %9.3f s\n", name.c_str(), took);
            return took;
        };
        Print("small files\n");
        const double smallEngine =
            smallPhase("engine", [&](const fs::path&, const std::vector<fs::path>& files) {
                return RunEngine(root.root() / "small.lst", files);
            });
        const double smallTarvos =
            smallPhase("tarvos-encrypt", [&](const fs::path&, const std::vector<fs::path>& files) {
                return RunTarvos(root, passwordFile, files);
            });
        const double smallOpenssl = smallPhase(
            "openssl+sha1sum-loop", [&](const fs::path& folder, const std::vector<fs::path>&) {
                return RunOpensslLoop(folder);
            });

        Print("large file\n");
        const auto largePhase = [&](const std::string& name, auto run) {
            const fs::path folder = work / ("large-" + name);
            const fs::path file = MakeLargeFile(folder, options.largeMiB);
            const double took = run(file);
            fs::remove_all(folder);
            Print("  %-28s %9.3f s  %8.1f MiB/s\n", name.c_str(), took,
                  double(options.largeMiB) / took);
            return took;
        };
        const double largeEngine = largePhase("engine", [&](const fs::path& file) {
            return RunEngine(root.root() / "large.lst", {file});
        });
        const double largeTarvos = largePhase("tarvos-encrypt", [&](const fs::path& file) {
            return RunTarvos(root, passwordFile, {file});
        });

        // Ratios are the engine's time over the other's: below 1 the engine is ahead.
        const double smallVsTarvos = smallEngine / smallTarvos;
        const double smallVsOpenssl = smallEngine / smallOpenssl;
        const double largeVsTarvos = largeEngine / largeTarvos;
        Print("ratios (engine time / other time; below 1 = engine ahead)\n");
        Print("  small: engine vs tarvos        %6.2f\n", smallVsTarvos);
        Print("  small: engine vs openssl loop  %6.2f\n", smallVsOpenssl);
        Print("  large: engine vs tarvos        %6.2f\n", largeVsTarvos);
        Print("goals\n");
        Print("  small: engine ahead of tarvos         %s\n", Verdict(smallVsTarvos < 1));
        Print("  small: engine ahead of openssl loop   %s\n", Verdict(smallVsOpenssl < 1));
        Print("  large: engine within %.1f of tarvos    %s\n", kLargeFileAllowance,
              Verdict(largeVsTarvos <= kLargeFileAllowance));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cryptflow_bench: %s\n", e.what());
        return 1;
    }
}
