#pragma once
// One FileCrypt run on the calling thread, which becomes the UI thread: the product's windows, the
// single-instance markers, the readiness checks, then the operation the command line asks for.

#include <string>

namespace tarvos::filecrypt {

// The markers FileCrypt takes (per account): one FileCrypt at a time; an operation, which the
// master password window also holds; and the one whose holder keeps FileCrypt quiet about
// another instance.
inline constexpr char16_t kProgramMarker[] = u"CryptorApp.exe";
inline constexpr char16_t kOperationMarker[] = u"{3EB60310-ABD6-40da-A838-7423595A2552}";
inline constexpr char16_t kQuietMarker[] = u"{B3A67507-9850-4d22-8B8F-A177465D690E}";

// The command line as the engine reads it (command_line.h). Answers the process's exit code: 0
// whatever the operation's outcome, which the person has been shown.
int RunFileCrypt(const std::u16string& commandLine);

}  // namespace tarvos::filecrypt
