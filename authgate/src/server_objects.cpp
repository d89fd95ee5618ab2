/*
 * Turns each incoming call into a call of the authentication functions. Invoke selects the method
 * by number and checks the types of the values passed in; a mismatch returns E_INVALIDARG and an
 * unknown number returns E_NOTIMPL. Results go back as int32 values, and only the Ex2 method also
 * returns the password type and the password. Any password in an outcome is wiped before Invoke
 * returns. The two factory functions give server_main's class objects a new object on each call.
 */
#include "server_objects.h"

#include <algorithm>

#include "auth_methods.h"
#include "authgate/auth_gate.h"
#include "platform/com/value.h"
#include "platform/secret.h"

namespace tarvos::authgate {
namespace {

namespace com = platform::com;
using com::Value;
using Type = com::Value::Type;

// Answers only the gate interface. Invoke ignores the interface id and relies on Supports having
// filtered it.
class AuthGateObject final : public com::ServerObject {
public:
    bool Supports(const com::Guid& iid) const override { return iid == ::authgate::kIidAuthGate; }

    com::HRESULT Invoke(const com::Guid& /*iid*/, uint32_t method, std::span<const Value> in,
                        std::vector<Value>& out) override {
        using namespace ::authgate;
        switch (method) {
            case kMethodTerminate:
                if (!com::HasTypes(in, {Type::kInt32})) return com::E_INVALIDARG;
                return Result(AuthenticationTerminate(in[0].AsInt32()), out);
            case kMethodSecurity: {
                if (!com::HasTypes(in, {Type::kInt32, Type::kString, Type::kInt32, Type::kInt32,
                                        Type::kInt32, Type::kInt32})) {
                    return com::E_INVALIDARG;
                }
                // The caption is copied first so that a pointer to it can be passed on. A null
                // string becomes nullptr instead of a pointer to an empty caption.
                const std::u16string caption = in[1].AsString();
                return Result(AuthenticationSecurity(
                                  in[0].AsInt32(), in[1].IsNullString() ? nullptr : &caption,
                                  in[2].AsInt32(), in[4].AsInt32(), in[5].AsInt32()),
                              out);
            }
            case kMethodAuthentication:
                if (!com::HasTypes(in, {Type::kInt32, Type::kInt32, Type::kInt32})) {
                    return com::E_INVALIDARG;
                }
                return Result(Authentication(in[0].AsInt32(), in[2].AsInt32()), out);
            case kMethodAuthenticationEx2: {
                if (!com::HasTypes(in, {Type::kInt32, Type::kString, Type::kInt32, Type::kInt32})) {
                    return com::E_INVALIDARG;
                }
                // Only the first, second and fourth values are passed on; the third is
                // type-checked but unused here.
                MethodOutcome outcome =
                    AuthenticationEx2(in[0].AsInt32(), in[1].AsString(), in[3].AsInt32());
                // Ex2 alone sends the password back, as result, password type and password, in
                // that order.
                out = {Value::Int32(outcome.result), Value::Int32(outcome.passwordType),
                       Value::String(outcome.password)};
                // Wipes the outcome's own buffer once the reply values have been built.
                platform::WipeContents(outcome.password);
                return com::S_OK;
            }
            case kMethodAuthenticationEx:
                if (!com::HasTypes(in, {Type::kInt32, Type::kInt32, Type::kInt32, Type::kInt32})) {
                    return com::E_INVALIDARG;
                }
                return Result(AuthenticationEx(in[0].AsInt32(), in[1].AsInt32(), in[3].AsInt32()),
                              out);
            default:
                return com::E_NOTIMPL;
        }
    }

private:
    // Shared reply for every method except Ex2. Any password in the outcome is wiped, and only the
    // result goes out.
    static com::HRESULT Result(MethodOutcome outcome, std::vector<Value>& out) {
        platform::WipeContents(outcome.password);
        out = {Value::Int32(outcome.result)};
        return com::S_OK;
    }
};

class PasswordProviderObject final : public com::ServerObject {
public:
    bool Supports(const com::Guid& iid) const override {
        return iid == ::authgate::kIidPasswordProvider;
    }

    com::HRESULT Invoke(const com::Guid& /*iid*/, uint32_t method, std::span<const Value> in,
                        std::vector<Value>& out) override {
        switch (method) {
            case ::authgate::kMethodVerifyPswd: {
                if (!com::HasTypes(in, {Type::kString, Type::kInt32})) return com::E_INVALIDARG;
                const std::u16string& password = in[0].AsString();
                // The caller's length caps how much of the string is checked, and a negative
                // length counts as zero. For example, a 9-character string with length 8 checks
                // its first 8 characters, and length 20 on an 8-character string checks all 8.
                const size_t length =
                    std::min(password.size(), size_t(std::max<int32_t>(in[1].AsInt32(), 0)));
                out = {
                    Value::Int32(VerifyPassword(std::u16string_view(password).substr(0, length)))};
                return com::S_OK;
            }
            case ::authgate::kMethodQueryContextString:
                if (!com::HasTypes(in, {Type::kInt32})) return com::E_INVALIDARG;
                // Always answers with a null string once the argument type has been checked.
                out = {Value::NullString()};
                return com::S_OK;
            default:
                return com::E_NOTIMPL;
        }
    }
};

}  // namespace

std::shared_ptr<com::ServerObject> MakeAuthGateObject() {
    return std::make_shared<AuthGateObject>();
}

std::shared_ptr<com::ServerObject> MakePasswordProviderObject() {
    return std::make_shared<PasswordProviderObject>();
}

}  // namespace tarvos::authgate
