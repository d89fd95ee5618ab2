// The client side of AuthGate's interfaces: each method becomes one remote call.

#include <utility>
#include <vector>

#include "authgate/auth_gate.h"
#include "platform/com/activation.h"
#include "platform/com/class_context.h"
#include "platform/com/remote_object.h"
#include "platform/com/value.h"

namespace authgate {
namespace {

namespace com = tarvos::platform::com;
using com::Value;
using Type = com::Value::Type;

// An end-code pointer travels as its value (0 for none); the server's writes stay with the server.
Value EndCodeInput(const int32_t* pointer) {
    // A null pointer is sent as 0. Either way, nothing the server writes comes back through the
    // pointer.
    return Value::Int32(pointer ? *pointer : 0);
}

// Lets callers pass null for any output they don't need.
void SetIfGiven(int32_t* out, int32_t value) {
    if (out != nullptr) *out = value;
}

class AuthGateProxy final : public IAuthGate {
public:
    explicit AuthGateProxy(com::RemoteObject object) : object_(std::move(object)) {}

    HRESULT ASF_AuthenticationTerminate(int32_t lType, int32_t* plErrCode) override {
        return CallForResult(kMethodTerminate, {Value::Int32(lType)}, plErrCode);
    }

    HRESULT ASF_AuthenticationSecurity(int32_t hwnd, BSTR bstr, int32_t lstrLen,
                                       int32_t* plFIngerId, int32_t* plErrCode, int32_t lType,
                                       int32_t lIdentify) override {
        // plErrCode is never sent; it is filled only from the single Int32 in the reply.
        return CallForResult(
            kMethodSecurity,
            {Value::Int32(hwnd), Value::FromBstr(bstr), Value::Int32(lstrLen),
             EndCodeInput(plFIngerId), Value::Int32(lType), Value::Int32(lIdentify)},
            plErrCode);
    }

    HRESULT ASF_Authentication(int32_t hwndParent, int32_t* plErrCode, int32_t* pdwFIngerId,
                               int32_t dwIdentify) override {
        return CallForResult(
            kMethodAuthentication,
            {Value::Int32(hwndParent), EndCodeInput(pdwFIngerId), Value::Int32(dwIdentify)},
            plErrCode);
    }

    HRESULT ASF_AuthenticationEx2(int32_t hwndParent, int32_t* lpwdtype, BSTR* pbstrpwd,
                                  BSTR strFile, int32_t* plErrCode, int32_t* pdwFIngerId,
                                  int32_t dwIdentify) override {
        std::vector<Value> outputs;
        const std::vector<Value> inputs = {Value::Int32(hwndParent), Value::FromBstr(strFile),
                                           EndCodeInput(pdwFIngerId), Value::Int32(dwIdentify)};
        // The reply must hold the result code, the password type and the password string, in that
        // order.
        const HRESULT hr = object_.Invoke(kMethodAuthenticationEx2, inputs, outputs);
        if (hr != com::S_OK) return hr;
        // A reply of the wrong shape gives RPC_E_INVALID_DATA. Every output stays untouched, since
        // nothing is written before this check.
        if (!com::HasTypes(outputs, {Type::kInt32, Type::kInt32, Type::kString})) {
            return com::RPC_E_INVALID_DATA;
        }
        SetIfGiven(plErrCode, outputs[0].AsInt32());
        SetIfGiven(lpwdtype, outputs[1].AsInt32());
        // Detach takes the string out of the temporary wrapper, so the BSTR outlives this call and
        // goes to the caller.
        if (pbstrpwd != nullptr) *pbstrpwd = outputs[2].ToBstr().Detach();
        return hr;
    }

    HRESULT ASF_AuthenticationEx(int32_t hwndParent, int32_t eType, int32_t* plErrCode,
                                 int32_t* pdwFIngerId, int32_t dwIdentify) override {
        return CallForResult(kMethodAuthenticationEx,
                             {Value::Int32(hwndParent), Value::Int32(eType),
                              EndCodeInput(pdwFIngerId), Value::Int32(dwIdentify)},
                             plErrCode);
    }

private:
    // Shared path for methods whose only reply is one Int32. A failed invoke returns its HRESULT,
    // and a reply of any other shape gives RPC_E_INVALID_DATA; in both cases result is left
    // untouched. Result is written only after S_OK and a reply of the right shape.
    HRESULT CallForResult(uint32_t method, const std::vector<Value>& inputs, int32_t* result) {
        std::vector<Value> outputs;
        const HRESULT hr = object_.Invoke(method, inputs, outputs);
        if (hr != com::S_OK) return hr;
        if (!com::HasTypes(outputs, {Type::kInt32})) return com::RPC_E_INVALID_DATA;
        SetIfGiven(result, outputs[0].AsInt32());
        return hr;
    }

    com::RemoteObject object_;
};

class PasswordProviderProxy final : public IQarnPasswordProvider {
public:
    explicit PasswordProviderProxy(com::RemoteObject object) : object_(std::move(object)) {}

    // The password travels with the length the caller gives, and the server's verdict comes back
    // as one Int32.
    HRESULT VerifyPswd(BSTR Pswd, int32_t PswdLen, int32_t* plErrCode) override {
        std::vector<Value> outputs;
        const HRESULT hr = object_.Invoke(
            kMethodVerifyPswd, std::vector<Value>{Value::FromBstr(Pswd), Value::Int32(PswdLen)},
            outputs);
        if (hr != com::S_OK) return hr;
        if (!com::HasTypes(outputs, {Type::kInt32})) return com::RPC_E_INVALID_DATA;
        SetIfGiven(plErrCode, outputs[0].AsInt32());
        return hr;
    }

    HRESULT QueryContextString(E_AUTH_CONTEXT_TYPE ContextType, BSTR* bstrContextString) override {
        std::vector<Value> outputs;
        const HRESULT hr = object_.Invoke(kMethodQueryContextString,
                                          std::vector<Value>{Value::Int32(ContextType)}, outputs);
        if (hr != com::S_OK) return hr;
        if (!com::HasTypes(outputs, {Type::kString})) return com::RPC_E_INVALID_DATA;
        // With a null output pointer the reply is still validated, but no BSTR is made.
        if (bstrContextString != nullptr) *bstrContextString = outputs[0].ToBstr().Detach();
        return hr;
    }

private:
    com::RemoteObject object_;
};

}  // namespace

// Asks for an out-of-process server. out is replaced only on S_OK, so on failure it keeps whatever
// it held before.
HRESULT CreateAuthGate(std::unique_ptr<IAuthGate>& out) {
    com::RemoteObject object;
    const HRESULT hr =
        com::CoCreateInstance(kClsidAuthGate, com::CLSCTX_LOCAL_SERVER, kIidAuthGate, object);
    if (hr == com::S_OK) out = std::make_unique<AuthGateProxy>(std::move(object));
    return hr;
}

HRESULT CreatePasswordProvider(std::unique_ptr<IQarnPasswordProvider>& out) {
    com::RemoteObject object;
    const HRESULT hr = com::CoCreateInstance(kClsidPasswordProvider, com::CLSCTX_LOCAL_SERVER,
                                             kIidPasswordProvider, object);
    if (hr == com::S_OK) out = std::make_unique<PasswordProviderProxy>(std::move(object));
    return hr;
}

}  // namespace authgate
