/*
 * Runs the stub's automatic authentication by asking the AuthGate shell for a password, then
 * decrypting with it. COM and the gate exist only inside a nested scope. The received password is
 * held by `ReceivedPassword`, which outlives that scope and is used by
 * `DecryptAfterAuthentication` after COM is released.
 */
#include "authgate_authenticator.h"

#include <memory>

#include "authgate/auth_gate.h"
#include "platform/com/bstr.h"
#include "platform/com/initialize.h"
#include "platform/secret.h"

namespace tarvos::sealstub {
namespace {

namespace com = platform::com;

// COM for the calling thread while the object lives.
// The password the shell handed back, wiped when it goes.
class ReceivedPassword {
public:
    // Wipes the BSTR's bytes before freeing it, so the password does not linger in freed memory.
    ~ReceivedPassword() {
        if (text_ != nullptr) {
            platform::WipeMemory(text_, com::SysStringByteLen(text_));
            com::SysFreeString(text_);
        }
    }
    ReceivedPassword() = default;
    ReceivedPassword(const ReceivedPassword&) = delete;
    ReceivedPassword& operator=(const ReceivedPassword&) = delete;
    // Hands the shell the address to store its newly allocated BSTR; the destructor is what frees
    // it.
    com::BSTR* out() { return &text_; }
    std::u16string_view view() const {
        return text_ == nullptr ? std::u16string_view()
                                : std::u16string_view(text_, com::SysStringLen(text_));
    }

private:
    com::BSTR text_ = nullptr;
};

}  // namespace

uint32_t AuthGateAuthenticator::Authenticate(const StubContext& context) {
    // Starts non-zero, so the request counts as failed unless the shell sets it to 0.
    int32_t result = 1;
    int32_t passwordType = 0;
    ReceivedPassword password;
    {
        // Closing this block releases the gate and then COM, before decryption starts.
        const com::ComScope use;
        if (!use.ok()) return kShellUnavailable;
        std::unique_ptr<IAuthGate> gate;
        if (authgate::CreateAuthGate(gate) != com::S_OK) return kShellUnavailable;
        const com::Bstr file(context.module.path);
        int32_t unread = 0;
        const com::HRESULT hr = gate->ASF_AuthenticationEx2(0, &passwordType, password.out(),
                                                            file.get(), &result, &unread, -1);
        if (hr != com::S_OK) return kShellUnavailable;
    }
    // A non-zero shell result is returned unchanged, and nothing is decrypted.
    if (result != 0) return uint32_t(result);
    return DecryptAfterAuthentication(context, passwordType, password.view());
}

}  // namespace tarvos::sealstub
