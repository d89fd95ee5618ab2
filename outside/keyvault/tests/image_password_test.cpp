// The password change of a Coffer image: only the header is re-keyed, the data stays readable with
// the same data key, and every refusal leaves the image byte for byte as it was.

#include <openssl/evp.h>

#include <functional>
#include <memory>

#include "ciphercore/ciphercore.h"
#include "keyvault/keyvault.h"
#include "platform/file.h"
#include "vault_fixture.h"
#include "vdisk_header/coffer_header.h"

namespace tarvos::kvtest {
namespace {

namespace fs = std::filesystem;

constexpr size_t kSectorSize = 512;
constexpr size_t kDataSectors = 8;

using AuthKeyBytes = std::array<uint8_t, vdisk::kAuthKeySize>;

// The drive manager's auth key of an ANSI password.
AuthKeyBytes AuthKeyOf(const std::string& password) {
    uint32_t status = 0;
    uint8_t* block =
        ZUZA_PasswordTranscodeA(password.c_str(), int32_t(password.size()), 16, &status);
    AuthKeyBytes key{};
    EXPECT_NE(block, nullptr);
    // The returned block is copied and then released with ZUZA_FreeMemory; a null block leaves the
    // key all zero and fails the test.
    if (block != nullptr) std::copy_n(block, key.size(), key.begin());
    ZUZA_FreeMemory(block);
    return key;
}

// AES-256-XTS of one sector, the sector number as the tweak.
Bytes XtsSector(const vdisk::DataKey& key, uint64_t sector, const Bytes& in, bool encrypt) {
    std::array<uint8_t, 16> tweak{};
    // The sector number goes little-endian into the first 8 tweak bytes and the rest stay zero, so
    // sector 3 gives 03 followed by fifteen zero bytes.
    for (size_t i = 0; i < 8; ++i)
        tweak[i] = uint8_t(sector >> (8 * i));
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    Bytes out(in.size());
    int produced = 0;
    int finished = 0;
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_xts(), nullptr, key.data(), tweak.data(),
                                encrypt ? 1 : 0),
              1);
    EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &produced, in.data(), int(in.size())), 1);
    // XTS adds no padding, so produced already covers the whole 512-byte sector.
    EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &finished), 1);
    return out;
}

// Each sector gets distinct, predictable content: byte i of sector s is (31s + i) mod 256, so byte
// 0 of sector 1 is 31.
Bytes PlainSector(uint64_t sector) {
    Bytes bytes(kSectorSize);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(sector * 31 + i);
    return bytes;
}

Bytes ReadImage(const fs::path& path) {
    const std::string s = testing::ReadFileBytes(path);
    return Bytes(s.begin(), s.end());
}

class ImagePasswordTest : public VaultTest {
protected:
    // Builds an image whose header is made for the old password, followed by 8 sectors encrypted
    // with that header's data key. Tests can then check that the data bytes stay unchanged and
    // still decrypt.
    void SetUp() override {
        VaultTest::SetUp();
        const AuthKeyBytes auth = AuthKeyOf("old password");
        const vdisk::NewHeader created = vdisk::CreateHeader(
            vdisk::kCofferHeaderSize + kDataSectors * kSectorSize, auth, u"Personal");
        dataKey_ = created.dataKey;
        Bytes image(created.bytes.begin(), created.bytes.end());
        for (uint64_t sector = 0; sector < kDataSectors; ++sector) {
            const Bytes sealed = XtsSector(dataKey_, sector, PlainSector(sector), true);
            image.insert(image.end(), sealed.begin(), sealed.end());
        }
        Write(image);
    }

    void Write(const Bytes& image) const {
        testing::WriteFileBytes(ImageHost(), std::string(image.begin(), image.end()));
    }
    fs::path ImageHost() const { return root_.work() / "coffer.img"; }
    // The same file as a Windows path under the work folder, which is the form the export
    // receives.
    std::u16string ImageWin() const { return root_.workWin() + u"\\coffer.img"; }

    // The image's data, read with the data key its header gives for a password.
    void ExpectDataReadableWith(const std::string& password) const {
        const Bytes image = ReadImage(ImageHost());
        // The key unwrapped with this password's auth key must equal the one made in SetUp, and
        // every sector must decrypt to its plain content.
        const vdisk::DataKey key = vdisk::OpenHeader(
            std::span(image).first(vdisk::kCofferHeaderSize), AuthKeyOf(password));
        EXPECT_EQ(Bytes(key.data(), key.data() + vdisk::kDataKeySize),
                  Bytes(dataKey_.data(), dataKey_.data() + vdisk::kDataKeySize));
        for (uint64_t sector = 0; sector < kDataSectors; ++sector) {
            const size_t offset = vdisk::kCofferHeaderSize + sector * kSectorSize;
            // Sector s starts at kCofferHeaderSize + 512s.
            const Bytes stored(image.begin() + long(offset),
                               image.begin() + long(offset + kSectorSize));
            EXPECT_EQ(XtsSector(key, sector, stored, false), PlainSector(sector)) << sector;
        }
    }

    vdisk::DataKey dataKey_;
};

TEST_F(ImagePasswordTest, NewPasswordOpensTheSameDataAndTheOldOneNoLonger) {
    const Bytes before = ReadImage(ImageHost());
    ASSERT_EQ(RIZU_ChangePasswordOfPSDW(ImageWin().c_str(), "old password", "new password"), 0);

    const Bytes after = ReadImage(ImageHost());
    // The size is unchanged and every byte after the header is identical, so only the header was
    // rewritten.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + vdisk::kCofferHeaderSize, before.end(),
                           after.begin() + vdisk::kCofferHeaderSize))
        << "the data region was rewritten";
    // After the change, the old password's auth key must no longer verify against the header.
    EXPECT_FALSE(vdisk::VerifyAuthKey(std::span(after).first(vdisk::kCofferHeaderSize),
                                      AuthKeyOf("old password")));
    ExpectDataReadableWith("new password");
    const vdisk::HeaderInfo info =
        vdisk::ReadHeaderInfo(std::span(after).first(vdisk::kCofferHeaderSize));
    EXPECT_EQ(info.label, u"Personal");
    EXPECT_EQ(info.imageSize, before.size());

    // An absolute host path names the image as well; ANSI passwords beyond ASCII work.
    const std::u16string host = u"" + std::u16string(ImageHost().u16string());
    // A second change, from the new password to one with bytes above 0x7F, also checks the
    // absolute host path form.
    ASSERT_EQ(RIZU_ChangePasswordOfPSDW(host.c_str(), "new password", "n\xe9u \x80"), 0);
    ExpectDataReadableWith("n\xe9u \x80");
}

// One refusal case: a test name, a step that spoils or removes the image, and the two passwords
// passed to the export.
struct Refusal {
    const char* name;
    std::function<void(const fs::path& image)> prepare;
    const char* oldPassword;
    const char* newPassword;
};

class RefusedPasswordChange : public ImagePasswordTest,
                              public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedPasswordChange, LeavesTheImageByteIdentical) {
    GetParam().prepare(ImageHost());
    // prepare may have removed the image, in which case it must still be absent afterwards.
    const bool existed = fs::exists(ImageHost());
    const Bytes before = existed ? ReadImage(ImageHost()) : Bytes{};

    EXPECT_NE(RIZU_ChangePasswordOfPSDW(ImageWin().c_str(), GetParam().oldPassword,
                                        GetParam().newPassword),
              0);
    ASSERT_EQ(fs::exists(ImageHost()), existed);
    if (existed) {
        EXPECT_EQ(ReadImage(ImageHost()), before);
    }
}

void Untouched(const fs::path&) {}

// XOR with 0x40 always changes the byte, so 0x20 becomes 0x60.
void FlipHeaderByte(const fs::path& image, size_t offset) {
    Bytes bytes = ReadImage(image);
    bytes[offset] ^= 0x40;
    testing::WriteFileBytes(image, std::string(bytes.begin(), bytes.end()));
}

// Each case expects a non-zero status and an unchanged image, and is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Image, RefusedPasswordChange,
    ::testing::Values(
        Refusal{"WrongOldPassword", Untouched, "old passwore", "new password"},
        Refusal{"OldPasswordInOtherCase", Untouched, "Old Password", "new password"},
        Refusal{"EmptyOldPassword", Untouched, "", "new password"},
        Refusal{"EmptyNewPassword", Untouched, "old password", ""},
        Refusal{"NullOldPassword", Untouched, nullptr, "new password"},
        Refusal{"NullNewPassword", Untouched, "old password", nullptr},
        Refusal{"MissingImage", [](const fs::path& p) { fs::remove(p); }, "old password",
                "new password"},
        Refusal{"ImageShorterThanAHeader", [](const fs::path& p) { fs::resize_file(p, 4000); },
                "old password", "new password"},
        Refusal{"DamagedLabel", [](const fs::path& p) { FlipHeaderByte(p, 60); }, "old password",
                "new password"},
        Refusal{"DamagedWrappedKey", [](const fs::path& p) { FlipHeaderByte(p, 360); },
                "old password", "new password"},
        Refusal{"NotAnImage",
                [](const fs::path& p) { testing::WriteFileBytes(p, std::string(8192, 'x')); },
                "old password", "new password"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// The open handle shares reading only, so the change must fail while it is held. Once the block
// closes the handle, the same call succeeds.
TEST_F(ImagePasswordTest, ImageInUseWithoutSharingIsLeftAlone) {
    const Bytes before = ReadImage(ImageHost());
    {
        const platform::File mounted =
            platform::File::Open(ImageHost(), platform::Access::kReadWrite, platform::kShareRead);
        EXPECT_NE(RIZU_ChangePasswordOfPSDW(ImageWin().c_str(), "old password", "new password"), 0);
    }
    EXPECT_EQ(ReadImage(ImageHost()), before);
    EXPECT_EQ(RIZU_ChangePasswordOfPSDW(ImageWin().c_str(), "old password", "new password"), 0);
}

// Besides a null path, a UNC server path must be refused too.
TEST_F(ImagePasswordTest, NullPathIsRefused) {
    EXPECT_NE(RIZU_ChangePasswordOfPSDW(nullptr, "old password", "new password"), 0);
    EXPECT_NE(
        RIZU_ChangePasswordOfPSDW(u"\\\\server\\share\\coffer.img", "old password", "new password"),
        0);
}

}  // namespace
}  // namespace tarvos::kvtest
