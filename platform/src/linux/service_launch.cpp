// Starting a service: its program runs detached (own session, no terminal), as its account, with a
// clean environment that names the machine root and the service, and StartService waits until its
// dispatcher serves controls.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "detached_start.h"
#include "platform/accounts.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "process_liveness.h"
#include "service_files.h"
#include "service_internal.h"

namespace tarvos::platform::service_detail {
namespace {

// How long a dispatcher that still holds the lock after reporting STOPPED is waited for, polled
// every 20 ms, before a new start fails as already running.
constexpr int kStoppingGraceMs = 5000;

namespace files = service_files;
// Upper bound on the wait for the new process's dispatcher to report its own pid; past it the
// process is killed and the start fails with the request-timeout error.
constexpr auto kStartTimeout = std::chrono::seconds(30);

// Comparisons ignore case, and an empty ObjectName counts as LocalSystem, so a registration
// without one runs as root.
bool IsLocalSystem(std::u16string_view objectName) {
    return objectName.empty() || EqualsIgnoringCase(objectName, u"LocalSystem") ||
           EqualsIgnoringCase(objectName, u".\\LocalSystem") ||
           EqualsIgnoringCase(objectName, u"NT AUTHORITY\\SYSTEM");
}

std::string ToHost(std::u16string_view path) {
    return ToHostPath(path).string();
}

// The environment of a service: nothing of the starter's but the sanitizer settings.
std::vector<std::string> ServiceEnvironment(const std::u16string& name,
                                            const std::vector<std::u16string>& arguments) {
    // Only these variables reach the service. The start arguments travel as a count plus one
    // numbered variable each: two arguments give TARVOS_SERVICE_ARGC=2, TARVOS_SERVICE_ARG0 and
    // TARVOS_SERVICE_ARG1.
    std::vector<std::string> env = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "TARVOS_ROOT=" + MachineRoot().string(),
        "TARVOS_SERVICE_NAME=" + WideToUtf8(name),
        "TARVOS_SERVICE_ARGC=" + std::to_string(arguments.size()),
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        env.push_back("TARVOS_SERVICE_ARG" + std::to_string(i) + "=" + WideToUtf8(arguments[i]));
    }
    // The three sanitizer variables are copied from the starter only when set there.
    for (const char* kept : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(kept)) env.push_back(std::string(kept) + "=" + value);
    }
    return env;
}

// Starts the program; the pid of the service process, or 0 and the last error.
pid_t StartDetached(const detail::DetachedStart& start) {
    try {
        return detail::StartDetachedProcess(start);
    } catch (const SystemError& e) {
        // Comma operator: Fail records the code as the last error, and the function then returns
        // 0.
        return Fail(e.code()), 0;
    }
}

}  // namespace

uint32_t ResolveServiceAccount(std::u16string_view objectName, ServiceAccount& out) {
    // LocalSystem maps to uid 0, gid 0 and "root" without any account lookup.
    if (IsLocalSystem(objectName)) {
        out = ServiceAccount{0, 0, "root"};
        return kErrorSuccess;
    }
    std::u16string name(objectName);
    // A ".\" prefix names a local account and is stripped before the lookup, so ".\svc" is looked
    // up as "svc".
    if (name.starts_with(u".\\")) name.erase(0, 2);
    const auto account = AccountByName(name);
    if (!account) return kErrorInvalidServiceAccount;
    // Only the uid is taken from the account lookup; the primary group and the account name come
    // from the passwd entry for that uid.
    const passwd* entry = ::getpwuid(account->uid);
    if (entry == nullptr) return kErrorInvalidServiceAccount;
    out = ServiceAccount{account->uid, entry->pw_gid, entry->pw_name};
    return kErrorSuccess;
}

bool ParseImagePath(std::u16string_view imagePath, std::string& program,
                    std::vector<std::string>& arguments) {
    // Both outputs are cleared first, so a failed parse leaves nothing from an earlier call.
    program.clear();
    arguments.clear();
    std::u16string_view rest;
    try {
        if (imagePath.starts_with(u'"')) {
            const auto close = imagePath.find(u'"', 1);
            // An unclosed quote is rejected, and so is an empty quoted path such as "" followed by
            // arguments.
            if (close == imagePath.npos || close == 1) return false;
            program = ToHost(imagePath.substr(1, close - 1));
            rest = imagePath.substr(close + 1);
        } else {
            program = ToHost(imagePath);
        }
    } catch (const SystemError&) {
        // A path that cannot be mapped to a host path makes the whole ImagePath unparseable.
        return false;
    }
    std::u16string word;
    // Only the text after a closing quote is split; the unquoted branch leaves rest empty.
    // Splitting is on runs of spaces or tabs, with no quoting inside: `"C:\a b\s.exe" -x  y` gives
    // the program and the arguments "-x" and "y".
    for (const char16_t c : rest) {
        if (c == u' ' || c == u'\t') {
            if (!word.empty()) arguments.push_back(WideToUtf8(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) arguments.push_back(WideToUtf8(word));
    return !program.empty();
}

bool LaunchService(const std::u16string& name, const registry::Key& serviceKey,
                   const std::vector<std::u16string>& arguments) {
    try {
        ServiceAccount account;
        // The account is resolved first, so an unknown ObjectName fails with 1057 before any file
        // is touched.
        if (const uint32_t error =
                ResolveServiceAccount(serviceKey.GetString(u"ObjectName").value_or(u""), account);
            error != 0) {
            return Fail(error);
        }
        // A non-root caller may start only a service that runs as its own effective uid.
        if (::geteuid() != 0 && ::geteuid() != account.uid) return Fail(kErrorAccessDenied);
        detail::DetachedStart launch;
        std::vector<std::string> imageArguments;
        if (!ParseImagePath(serviceKey.GetString(u"ImagePath").value_or(u""), launch.program,
                            imageArguments)) {
            return Fail(kErrorFileNotFound);
        }
        // Executability is checked before detaching, so a missing or non-executable program fails
        // here with its errno mapped.
        if (::access(launch.program.c_str(), X_OK) != 0) return Fail(WinErrorFromErrno(errno));
        launch.account = detail::DetachedAccount{account.uid, account.gid, {}};
        // Root keeps an empty supplementary group list. For other accounts, the first getgrouplist
        // call has room for 64; when there are more, it fails and sets count to the number needed,
        // so the buffer is grown and the call repeated. The final resize trims to the real count.
        if (account.uid != 0) {
            std::vector<gid_t>& groups = launch.account->groups;
            int count = 64;
            groups.resize(size_t(count));
            if (::getgrouplist(account.name.c_str(), gid_t(account.gid), groups.data(), &count) <
                0) {
                groups.resize(size_t(count));
                ::getgrouplist(account.name.c_str(), gid_t(account.gid), groups.data(), &count);
            }
            groups.resize(size_t(count));
        }
        // Group and other write bits are masked off the files the service creates.
        launch.umask = 022;

        // The service's folder must exist before the start lock inside it can be opened.
        files::MakeFolder(name, account.uid, account.gid);
        // One starter at a time: a second one waits here and then finds the service running.
        const auto startLockPath = files::Folder(name) / "start.lock";
        UniqueFd startLock(
            ::open(startLockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        // flock blocks until any other starter of this service is done. The lock is released when
        // startLock closes on return.
        if (!startLock.valid() || ::flock(startLock.get(), LOCK_EX) != 0) {
            return Fail(WinErrorFromErrno(errno));
        }
        // A service that reported STOPPED may still be finishing its shut-down work: its process
        // is given a few seconds to end before the new start is refused as a running service.
        for (int waited = 0; files::DispatcherAlive(name); waited += 20) {
            // A live dispatcher with no state file, or with a state other than STOPPED, means the
            // service is running. One that reports STOPPED is re-polled until kStoppingGraceMs has
            // passed.
            const auto state = files::ReadRunState(name);
            if (waited >= kStoppingGraceMs || !state ||
                state->status.currentState != kServiceStopped) {
                return Fail(kErrorServiceAlreadyRunning);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }

        // The pid is left at 0, so QueryServiceStatus shows this START_PENDING as it is, even
        // though no dispatcher holds the lock yet.
        files::RunState pending;
        pending.name = name;
        pending.status.serviceType = serviceKey.GetDword(u"Type").value_or(kServiceWin32OwnProcess);
        pending.status.currentState = kServiceStartPending;
        pending.uid = account.uid;
        files::WriteRunState(pending);

        // argv[0] is the program path, followed by the ImagePath arguments; the start arguments go
        // through the environment instead.
        launch.arguments = {launch.program};
        launch.arguments.insert(launch.arguments.end(), imageArguments.begin(),
                                imageArguments.end());
        launch.environment = ServiceEnvironment(name, arguments);
        launch.outputPath = files::LogPath(name).string();

        const pid_t pid = StartDetached(launch);
        // Read right away, because a failed StartDetached has just recorded its error here.
        uint32_t failure = LastError();
        if (pid > 0) {
            // Once the process exists, the failure defaults to timeout until its dispatcher
            // reports.
            failure = kErrorServiceRequestTimeout;
            const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
            while (std::chrono::steady_clock::now() < deadline) {
                // The dispatcher writes its pid once it holds the lock and serves controls.
                const auto state = files::ReadRunState(name);
                // Success requires the state file to carry the new process's pid, which only its
                // dispatcher writes.
                if (state && state->pid == pid) {
                    SetLastError(kErrorSuccess);
                    return true;
                }
                // A process that exits before reporting ends the wait early, with the timeout
                // error.
                if (ProcessGone(pid)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // A program that never reached its dispatcher is of no use as a service.
            if (!ProcessGone(pid)) ::kill(pid, SIGKILL);
        }
        // If some dispatcher holds the lock, its state is left alone. Otherwise the pending state
        // becomes STOPPED with the failure as exit code, so queries do not show START_PENDING
        // forever.
        if (!files::DispatcherAlive(name)) {
            pending.status.currentState = kServiceStopped;
            pending.status.win32ExitCode = failure;
            files::WriteRunState(pending);
        }
        return Fail(failure);
    } catch (const SystemError& error) {
        // Errors thrown while handling the registry, files or lock become the last error.
        return Fail(error.code());
    }
}

}  // namespace tarvos::platform::service_detail
