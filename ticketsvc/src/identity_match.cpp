#include "identity_match.h"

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

std::optional<ProcessFacts> FactsOfProcess(uint32_t processId) {
    const auto process = platform::ProcessById(int(processId));
    if (!process) return std::nullopt;
    ProcessFacts facts;
    facts.processId = processId;
    facts.sessionId = process->sessionId;
    if (const auto account = platform::AccountByUid(process->uid)) {
        facts.accountName = account->name;
    }
    if (!process->executable.empty()) {
        facts.modulePath = platform::ToWindowsPath(process->executable);
    }
    return facts;
}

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
