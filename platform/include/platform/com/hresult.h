/*
 * Defines COM result codes as signed 32-bit values whose high (sign) bit marks failure, along with
 * the named codes the COM layer returns, the success and failure tests built on that sign, and the
 * conversion from Win32 errors.
 */
#pragma once
// COM result codes: negative values are failures, S_OK and S_FALSE successes.

#include <cstdint>

namespace tarvos::platform::com {

using HRESULT = int32_t;

// Keeps the bit pattern and reads it as signed, so a code with the high bit set becomes negative:
// 0x80004005 gives -2147467259.
constexpr HRESULT MakeHresult(uint32_t bits) {
    return static_cast<HRESULT>(bits);
}

inline constexpr HRESULT S_OK = 0;
// S_FALSE is a success, so a caller that checks only for S_OK treats it as failure.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0);
inline constexpr HRESULT CO_E_OBJISREG = MakeHresult(0x800401FB);
inline constexpr HRESULT CO_E_OBJNOTREG = MakeHresult(0x800401FC);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHresult(0x80080005);
inline constexpr HRESULT CO_E_SERVER_STOPPING = MakeHresult(0x80080008);
inline constexpr HRESULT RPC_E_DISCONNECTED = MakeHresult(0x80010108);
inline constexpr HRESULT RPC_E_SERVERFAULT = MakeHresult(0x80010105);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106);
inline constexpr HRESULT RPC_E_INVALID_DATA = MakeHresult(0x8001010F);
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE = MakeHresult(0x800706BA);

// Tests only the sign, so every code from 0 up, S_FALSE included, counts as success.
constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}
constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}

// A Win32 error code (win_error.h) as an HRESULT of the Win32 facility; 0 stays S_OK.
constexpr HRESULT HresultFromWin32(uint32_t error) {
    // Keeps only the error's low 16 bits under facility 7, so error 5 gives 0x80070005, which is
    // E_ACCESSDENIED.
    return error == 0 ? S_OK : MakeHresult((error & 0xFFFFu) | 0x80070000u);
}

}  // namespace tarvos::platform::com
