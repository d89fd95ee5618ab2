#pragma once
// The mark of a self-decrypting file: the stub template carries a fixed signature in its DOS stub
// area, right after the 64-byte DOS header, and the file name of the program that opens it. A
// handler (binfmt_misc, a MIME magic rule) recognises a self-decrypting file by "MZ" at offset 0
// and the signature at kSignatureOffset; both stay unchanged when a payload is joined.

#include <cstddef>
#include <string_view>

namespace tarvos::stubgen {

inline constexpr size_t kSignatureOffset = 0x40;
// 16 bytes, the last one zero.
inline constexpr std::string_view kSignature{"Tarvos SealStub\0", 16};
inline constexpr size_t kProgramNameOffset = kSignatureOffset + kSignature.size();
inline constexpr size_t kProgramNameSize = 32;  // zero-padded
inline constexpr std::string_view kStubProgram = "SealStub.exe";

}  // namespace tarvos::stubgen
