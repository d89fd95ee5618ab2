#pragma once
// AuthGate's classes as its clients see them: the identities, the two interfaces and the proxies
// that call a running AuthGate server.
//
//   com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
//   std::unique_ptr<IAuthGate> gate;
//   if (authgate::CreateAuthGate(gate) == S_OK) {
//       int32_t result = 1;
//       gate->ASF_Authentication(0, &result, nullptr, -1);
//   }
//
// The end-code pointers (pdwFIngerId, plFIngerId) are inputs of the interface: the server writes
// the dialog's end code into its own copy, and the caller's variable keeps its value.

#include <cstdint>
#include <memory>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace authgate {

using tarvos::platform::com::BSTR;
using tarvos::platform::com::Guid;
using tarvos::platform::com::HRESULT;
using tarvos::platform::com::MakeGuid;

inline constexpr Guid kLibidAuthGate = MakeGuid("{53E3664E-248F-432b-B390-FE4F92AD7DCE}");
inline constexpr Guid kClsidAuthGate = MakeGuid("{B143F684-2FC4-401e-A1A6-746D2AD4F3C9}");
inline constexpr Guid kIidAuthGate = MakeGuid("{4B9E8C3E-ECB7-4BBF-9B3A-864C06A004D6}");
inline constexpr Guid kClsidPasswordProvider = MakeGuid("{C9E29A89-C158-4C1B-90CA-5DFF056B9EDC}");
inline constexpr Guid kIidPasswordProvider = MakeGuid("{04FE3027-7D42-4C9D-AF10-5DD0AEC6FD1C}");
inline constexpr Guid kAppIdAuthGate = MakeGuid("{0AED31C0-4D71-4896-8741-39715D3DB69E}");

// Results in plErrCode.
inline constexpr int32_t kAuthOk = 0;
inline constexpr int32_t kAuthRefused = 1;
inline constexpr int32_t kAuthNotReady = 10;
inline constexpr int32_t kAuthProtectedFile = 19;

// Password types in lpwdtype.
inline constexpr int32_t kPasswordOfFile = 0;
inline constexpr int32_t kPasswordMaster = 1;

// The dialog's end code for an accepted password.
inline constexpr int32_t kEndAccepted = 11;

// Method numbers: the vtable slots after IUnknown's and IDispatch's.
enum AuthGateMethod : uint32_t {
    kMethodTerminate = 7,
    kMethodSecurity = 8,
    kMethodAuthentication = 9,
    kMethodAuthenticationEx2 = 10,
    kMethodAuthenticationEx = 11,
};
enum PasswordProviderMethod : uint32_t {
    kMethodVerifyPswd = 7,
    kMethodQueryContextString = 8,
};

// E_AUTH_CONTEXT_TYPE
enum E_AUTH_CONTEXT_TYPE : int32_t {
    E_AC_CAPTION = 0,
    E_AC_TITLE = 1,
    E_AC_DESCRIPTION = 2,
    E_AC_HINT = 3
};

}  // namespace authgate

class IAuthGate {
public:
    virtual ~IAuthGate() = default;
    virtual authgate::HRESULT ASF_AuthenticationTerminate(int32_t lType, int32_t* plErrCode) = 0;
    virtual authgate::HRESULT ASF_AuthenticationSecurity(int32_t hwnd, authgate::BSTR bstr,
                                                         int32_t lstrLen, int32_t* plFIngerId,
                                                         int32_t* plErrCode, int32_t lType,
                                                         int32_t lIdentify) = 0;
    virtual authgate::HRESULT ASF_Authentication(int32_t hwndParent, int32_t* plErrCode,
                                                 int32_t* pdwFIngerId, int32_t dwIdentify) = 0;
    // *pbstrpwd receives a new authgate::BSTR the caller frees with SysFreeString.
    virtual authgate::HRESULT ASF_AuthenticationEx2(int32_t hwndParent, int32_t* lpwdtype,
                                                    authgate::BSTR* pbstrpwd,
                                                    authgate::BSTR strFile, int32_t* plErrCode,
                                                    int32_t* pdwFIngerId, int32_t dwIdentify) = 0;
    virtual authgate::HRESULT ASF_AuthenticationEx(int32_t hwndParent, int32_t eType,
                                                   int32_t* plErrCode, int32_t* pdwFIngerId,
                                                   int32_t dwIdentify) = 0;
};

class IQarnPasswordProvider {
public:
    virtual ~IQarnPasswordProvider() = default;
    virtual authgate::HRESULT VerifyPswd(authgate::BSTR Pswd, int32_t PswdLen,
                                         int32_t* plErrCode) = 0;
    virtual authgate::HRESULT QueryContextString(authgate::E_AUTH_CONTEXT_TYPE ContextType,
                                                 authgate::BSTR* bstrContextString) = 0;
};

namespace authgate {

// Activates CAuthGate (starting the server when none runs) and gives its IAuthGate.
HRESULT CreateAuthGate(std::unique_ptr<IAuthGate>& out);
HRESULT CreatePasswordProvider(std::unique_ptr<IQarnPasswordProvider>& out);

}  // namespace authgate
