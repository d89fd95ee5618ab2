/*
 * Helpers for the sealing tests: SetUp writes the stub template as stub.exe in the work folder,
 * Seal writes a source file and seals it through the cipher library's self-extracting call with
 * that template, PayloadOf finds the payload in a sealed image, and Run decrypts a sealed file
 * with the fixture's recording messages and opener. Seal depends on SetUp having run, since it
 * names stub.exe.
 */
#include "sealed_file_fixture.h"

#include <fstream>

#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "payload_resource.h"
#include "stub_template.h"

namespace tarvos::sealstub::test {

std::string ReadBytes(const std::filesystem::path& path) {
    return tarvos::testing::ReadFileBytes(path);
}

PayloadPlace PayloadOf(const std::string& image) {
    // A missing payload fails the test and yields offset and size 0.
    const auto payload = FindPayload(std::as_bytes(std::span(image.data(), image.size())));
    if (!payload) {
        ADD_FAILURE() << "no payload";
        return {};
    }
    // The offset is the payload's distance from the image's first byte.
    return {size_t(reinterpret_cast<const char*>(payload->data()) - image.data()), payload->size()};
}

void SealedFileTest::SetUp() {
    const auto stub = stubgen::BuildStubTemplate();
    WriteFile("stub.exe", std::string(reinterpret_cast<const char*>(stub.data()), stub.size()));
}

// Widening copies each byte into one UTF-16 unit, so names must be ASCII.
std::u16string SealedFileTest::Win(const std::string& name) const {
    return root_.workWin() + u"\\" + std::u16string(name.begin(), name.end());
}

void SealedFileTest::WriteFile(const std::string& name, const std::string& bytes) const {
    tarvos::testing::WriteFileBytes(Host(name), bytes);
}

void SealedFileTest::Seal(const std::string& name, const std::string& contents,
                          const std::string& sealed, const std::vector<uint8_t>& first,
                          const std::vector<uint8_t>& second, const char16_t* hint) {
    const std::string source = "source/" + name;
    WriteFile(source, contents);
    ASSERT_EQ(ZUZA_DualPasswordFileEncrypt_NewSelfExtracting(
                  Win("source\\" + name).c_str(), hint, Win(sealed).c_str(), first.data(),
                  second.data(), int32_t(first.size()), nullptr, Win("stub.exe").c_str()),
              ZUZA_OK);
}

uint32_t SealedFileTest::Run(const std::string& sealed, const DecryptRequest& request) {
    const StubContext context{ModuleFromArgument(Host(sealed).string()), language_, messages_,
                              opener_};
    return RunDecryptRequest(context, request);
}

}  // namespace tarvos::sealstub::test
