/*
 * Compares identity descriptions. BindingMatches checks a requester against a stored binding.
 * FactsOfProcess gathers what the system reports about a process, and ClaimIsTrue checks a
 * client's claim against those facts. Account names and Windows paths come from two process-wide
 * RecentAnswers caches that keep each answer for a minute.
 */
#include "identity_match.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/accounts.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win_path.h"

namespace tarvos::ticketsvc {

using channel::IdentityInfo;
using channel::IDF_ACCOUNT;
using channel::IDF_MODULE;
using channel::IDF_PROCESS;
using channel::IDF_SESSION;

// Only the flags the binding sets are checked, and each must also be present in the requester and
// equal, names and paths ignoring case. A binding with no flags matches any requester.
bool BindingMatches(const IdentityInfo& requester, const IdentityInfo& binding) {
    const uint32_t wanted = binding.Flags();
    const uint32_t present = requester.Flags();
    const auto needs = [&](uint32_t flag) { return (wanted & flag) != 0; };
    const auto lacks = [&](uint32_t flag) { return (present & flag) == 0; };
    if (needs(IDF_PROCESS) &&
        (lacks(IDF_PROCESS) || requester.ProcessId() != binding.ProcessId())) {
        return false;
    }
    if (needs(IDF_SESSION) &&
        (lacks(IDF_SESSION) || requester.SessionId() != binding.SessionId())) {
        return false;
    }
    if (needs(IDF_ACCOUNT) &&
        (lacks(IDF_ACCOUNT) ||
         !platform::EqualsIgnoringCase(requester.AccountName(), binding.AccountName()))) {
        return false;
    }
    if (needs(IDF_MODULE) &&
        (lacks(IDF_MODULE) ||
         !platform::EqualsIgnoringCase(requester.ModulePath(), binding.ModulePath()))) {
        return false;
    }
    return true;
}

namespace {

// Account names by uid and Windows paths by executable, remembered for a minute: every request
// is checked against them, and looking them up anew each time reads the account database and
// resolves every folder of the path.
template <typename Key>
class RecentAnswers {
public:
    // The computation runs outside the lock, so two callers may compute the same key at once; the
    // later insert wins. An entry older than 60 s is computed again.
    template <typename Compute>
    std::u16string Get(const Key& key, Compute&& compute) {
        const auto now = std::chrono::steady_clock::now();
        {
            const std::lock_guard lock(lock_);
            const auto it = answers_.find(key);
            if (it != answers_.end() && now - it->second.second < kKeep) return it->second.first;
        }
        std::u16string answer = compute();
        const std::lock_guard lock(lock_);
        // The whole map is dropped once it holds more than kMaxEntries, rather than one entry
        // being evicted.
        if (answers_.size() > kMaxEntries) answers_.clear();
        // Empty answers are stored too, so a failed account lookup is not repeated within the
        // minute.
        answers_.insert_or_assign(key, std::make_pair(answer, now));
        return answer;
    }

private:
    static constexpr auto kKeep = std::chrono::seconds(60);
    static constexpr size_t kMaxEntries = 1024;
    std::mutex lock_;
    std::map<Key, std::pair<std::u16string, std::chrono::steady_clock::time_point>> answers_;
};

}  // namespace

std::optional<ProcessFacts> FactsOfProcess(uint32_t processId) {
    // Function-level statics: one cache of each kind, shared by every call and thread.
    static RecentAnswers<uint32_t> accountNames;
    static RecentAnswers<std::string> modulePaths;
    const auto process = platform::ProcessById(int(processId));
    // A process that cannot be found yields no facts at all.
    if (!process) return std::nullopt;
    ProcessFacts facts;
    facts.processId = processId;
    facts.sessionId = process->sessionId;
    facts.accountName = accountNames.Get(process->uid, [&] {
        const auto account = platform::AccountByUid(process->uid);
        return account ? account->name : std::u16string();
    });
    // An unknown executable leaves modulePath empty, and ClaimIsTrue then refuses any module
    // claim.
    if (!process->executable.empty()) {
        facts.modulePath = modulePaths.Get(process->executable.string(), [&] {
            return platform::ToWindowsPath(process->executable);
        });
    }
    return facts;
}

// Each flag the claim sets must agree with the facts; flags it leaves unset are not checked.
bool ClaimIsTrue(const IdentityInfo& claim, const ProcessFacts& facts) {
    const uint32_t flags = claim.Flags();
    if ((flags & IDF_PROCESS) != 0 && claim.ProcessId() != facts.processId) return false;
    if ((flags & IDF_SESSION) != 0 && claim.SessionId() != facts.sessionId) return false;
    if ((flags & IDF_ACCOUNT) != 0 &&
        (facts.accountName.empty() ||
         !platform::EqualsIgnoringCase(claim.AccountName(), facts.accountName))) {
        return false;
    }
    if ((flags & IDF_MODULE) != 0 &&
        (facts.modulePath.empty() ||
         !platform::EqualsIgnoringCase(claim.ModulePath(), facts.modulePath))) {
        return false;
    }
    return true;
}

}  // namespace tarvos::ticketsvc
