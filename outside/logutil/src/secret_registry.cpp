// The process's registered secrets and the redaction of log lines.

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "logutil/secret.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace logutil {
namespace {

// Holds each registered secret as its byte forms under an id. Every member takes mutex_, so
// registration, removal and redaction may run on any thread.
class SecretRegistry {
public:
    // Ids count up from 1 and are never reused. Empty forms are dropped, since an empty text would
    // be found at every position of a line.
    uint64_t Add(std::vector<std::string> forms) {
        std::lock_guard lock(mutex_);
        const uint64_t id = ++lastId_;
        std::erase_if(forms, [](const std::string& form) { return form.empty(); });
        secrets_.emplace(id, std::move(forms));
        return id;
    }

    // An unknown or already removed id is ignored; the forms are handed to WipeContents before the
    // entry is erased.
    void Remove(uint64_t id) {
        std::lock_guard lock(mutex_);
        const auto found = secrets_.find(id);
        if (found == secrets_.end()) return;
        for (std::string& form : found->second)
            tarvos::platform::WipeContents(form);
        secrets_.erase(found);
    }

    // The copy is made before locking, and the form pointers stay valid while the lock is held.
    std::string Redact(std::string_view line) {
        std::string out(line);
        std::lock_guard lock(mutex_);
        if (secrets_.empty()) return out;
        // Longer secrets first, so that one holding another is replaced whole.
        std::vector<const std::string*> forms;
        for (const auto& [id, secretForms] : secrets_) {
            for (const std::string& form : secretForms)
                forms.push_back(&form);
        }
        // Example: with "abc" and "abcdef" registered, "x abcdef" becomes "x ***", whereas taking
        // the shorter one first would leave "x ***def".
        std::sort(forms.begin(), forms.end(),
                  [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
        for (const std::string* form : forms) {
            // The search resumes after the inserted "***", so the replacement itself is not
            // searched again.
            for (size_t at = out.find(*form); at != std::string::npos;
                 at = out.find(*form, at + kRedacted.size())) {
                out.replace(at, form->size(), kRedacted);
            }
        }
        return out;
    }

private:
    std::mutex mutex_;
    uint64_t lastId_ = 0;
    std::map<uint64_t, std::vector<std::string>> secrets_;
};

// A function-local static, made on first use with thread-safe initialization.
SecretRegistry& Registry() {
    static SecretRegistry registry;
    return registry;
}

}  // namespace

// A wide secret is registered as its UTF-8 and ANSI forms.
ScopedSecret::ScopedSecret(std::u16string_view secret)
    : id_(Registry().Add(
          {tarvos::platform::WideToUtf8(secret), tarvos::platform::WideToAnsi(secret)})) {}

ScopedSecret::ScopedSecret(std::string_view utf8Secret) {
    // The bytes as given too: a caller may hand over ANSI text.
    std::u16string wide = tarvos::platform::Utf8ToWide(utf8Secret);
    id_ = Registry().Add({std::string(utf8Secret), tarvos::platform::WideToUtf8(wide),
                          tarvos::platform::WideToAnsi(wide)});
    // The wide intermediate is handed to WipeContents before it goes out of scope.
    tarvos::platform::WipeContents(wide);
}

ScopedSecret::~ScopedSecret() {
    Registry().Remove(id_);
}

// Every line takes the registry's lock, so lines are redacted one at a time across threads.
std::string RedactSecrets(std::string_view line) {
    return Registry().Redact(line);
}

std::string ToUtf8(std::u16string_view text) {
    return tarvos::platform::WideToUtf8(text);
}

}  // namespace logutil
