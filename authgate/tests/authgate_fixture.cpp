/*
 * Prepares each test's machine root. SetUp records the calling account's profile, writes the plain
 * text and a stub template into the work folder, and keeps the account's SID. Encrypt then builds
 * dual-key files from plain.txt, using a transcoded password as the first key and a given key as
 * the second. With self-decrypting set, it uses stub.exe as the executable wrapper. OwnFileKey
 * reads the account's random key from its key store, so tests can make files that the owner's
 * master password also opens.
 */
#include "authgate_fixture.h"

#include "ciphercore/ciphercore.h"
#include "keyvault/keyvault.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "stub_template.h"

namespace tarvos::authgate::test {

namespace registry = platform::registry;

// Transcodes a password into a key of keyLength bytes, copying it out and freeing the library's
// buffer.
Bytes TranscodeA(const std::string& password, int32_t keyLength) {
    uint32_t status = 0;
    uint8_t* key =
        ZUZA_PasswordTranscodeA(password.c_str(), int32_t(password.size()), keyLength, &status);
    // A failed transcode yields an empty key instead of failing the test here.
    if (key == nullptr) return {};
    Bytes bytes(key, key + keyLength);
    ZUZA_FreeMemory(key);
    return bytes;
}

void AuthGateTest::SetUp() {
    const platform::Account me = platform::CurrentAccount();
    // The profile must exist before its path is recorded and before any key store inside it is
    // read.
    platform::EnsureProfile(me);
    sid_ = platform::Utf8ToWide(me.sid);
    RecordProfile(me.sid, me.profile);
    testing::WriteFileBytes(root_.work() / "plain.txt", "the plain text");
    // Encrypt's self-decrypting files are built on this stub, so it must be written before any
    // test encrypts.
    const auto image = stubgen::BuildStubTemplate();
    testing::WriteFileBytes(
        root_.work() / "stub.exe",
        std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
}

// Records the account in the machine's profile list under local machine, as an expandable string,
// so that code resolving a SID to its profile can find it.
void AuthGateTest::RecordProfile(const std::string& sid, const std::u16string& profilePath) {
    registry::Key key;
    const std::u16string path = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" +
                                platform::Utf8ToWide(sid);
    ASSERT_EQ(registry::Key::Create(registry::Root::kLocalMachine, path, registry::kAllAccess, key),
              0u);
    ASSERT_EQ(key.SetString(u"ProfileImagePath", profilePath, registry::kExpandString), 0u);
}

std::u16string AuthGateTest::Encrypt(const std::u16string& name, const std::string& password,
                                     const Bytes& secondKey, bool selfDecrypting,
                                     const std::u16string& hint) {
    const std::u16string source = root_.workWin() + u"\\plain.txt";
    const std::u16string destination = root_.workWin() + u"\\" + name;
    const Bytes first = TranscodeA(password, 32);
    // An empty hint is passed as nullptr, giving a file without a hint.
    const char16_t* hintText = hint.empty() ? nullptr : hint.c_str();
    // Both branches use 32-byte keys for both slots, matching TranscodeA(password, 32).
    const uint32_t status =
        selfDecrypting
            ? ZUZA_DualPasswordFileEncrypt_NewSelfExtracting(
                  source.c_str(), hintText, destination.c_str(), first.data(), secondKey.data(), 32,
                  nullptr, (root_.workWin() + u"\\stub.exe").c_str())
            : ZUZA_DualPasswordFileEncryptW(source.c_str(), hintText, destination.c_str(),
                                            first.data(), secondKey.data(), 32, 0, nullptr,
                                            nullptr);
    EXPECT_EQ(status, 0u) << platform::WideToUtf8(name);
    return destination;
}

// Initializes the key store in the account's local application data folder and reads key 0, which
// is created on first read according to the header.
Bytes AuthGateTest::OwnFileKey() {
    const std::u16string folder =
        platform::LocalAppDataFolder(platform::CurrentAccount()) + u"\\Qarnco\\Tarvos\\Data\\";
    RIZU_InitKeyStore(folder.c_str());
    uint32_t length = 0;
    uint32_t error = 0;
    uint8_t* key = RIZU_GetKeyFromKeyStore(0, &length, &error);
    // An empty result means no key; callers such as the password-check tests assert its size.
    if (key == nullptr) return {};
    Bytes bytes(key, key + length);
    RIZU_FreeMemory(key);
    return bytes;
}

}  // namespace tarvos::authgate::test
