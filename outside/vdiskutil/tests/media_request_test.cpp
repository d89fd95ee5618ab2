// The media requests' encoding: what a caller sends comes back unchanged, and anything malformed
// is refused before the service acts on it.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "media_requests.h"

namespace tarvos::vdisk::test {
namespace {

// The key bytes are i * 7, so each byte differs from its neighbours and a shuffled key would not
// survive the round trip.
MediaRequest MountRequest() {
    MediaRequest request;
    request.command = MediaCommand::kInsert;
    request.disk = 1;
    for (size_t i = 0; i < request.key.size(); ++i)
        request.key[i] = uint8_t(i * 7);
    request.label = "Coffer";
    request.image = "/home/ann/Coffer.vmdf";
    return request;
}

TEST(MediaRequestTest, ARequestSurvivesItsEncoding) {
    const MediaRequest sent = MountRequest();
    // The decode gives an empty optional when the bytes are refused.
    const auto got = DecodeMediaRequest(EncodeMediaRequest(sent));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->command, sent.command);
    EXPECT_EQ(got->disk, sent.disk);
    EXPECT_EQ(got->key, sent.key);
    EXPECT_EQ(got->label, sent.label);
    EXPECT_EQ(got->image, sent.image);

    // A default removal has an empty image and must still decode. An empty image is refused only
    // for a mount ("no image to mount").
    MediaRequest removal;
    removal.command = MediaCommand::kRemove;
    const auto removed = DecodeMediaRequest(EncodeMediaRequest(removal));
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->command, MediaCommand::kRemove);
    EXPECT_TRUE(removed->image.empty());
}

TEST(MediaRequestTest, MalformedRequestsAreRefused) {
    const std::string good = EncodeMediaRequest(MountRequest());
    // This copy of the good frame has 4 bytes at the given offset overwritten in host byte order.
    // The offsets used are those the case names describe.
    const auto patched = [&](size_t offset, uint32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return bytes;
    };
    const auto withImage = [](const std::string& image) {
        MediaRequest request = MountRequest();
        request.image = image;
        return EncodeMediaRequest(request);
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "x"},
        {"another magic", patched(0, 0x12345678)},
        {"command 0", patched(4, 0)},
        {"command 5", patched(4, 5)},
        {"label longer than sent", patched(28, 1000)},
        {"huge image length", patched(32, 0xffffffffu)},
        {"relative image", withImage("Coffer.vmdf")},
        {"no image to mount", withImage("")},
        {"NUL in the image path", withImage(std::string("/home/ann\0/x", 12))},
        {"image path too long", withImage("/" + std::string(5000, 'a'))},
    };
    // Every case must decode to nothing.
    for (const auto& entry : cases) {
        EXPECT_FALSE(DecodeMediaRequest(entry.bytes).has_value()) << entry.what;
    }
}

}  // namespace
}  // namespace tarvos::vdisk::test
