#include "payload_resource.h"

#include <algorithm>

#include "byte_store_base.h"
#include "pe_resource.h"

namespace tarvos::sealstub {
namespace {

// The resource walk reads through a byte store; this one reads the mapped image and never writes.
class ReadOnlyByteStore final : public ciphercore::ByteStore {
public:
    explicit ReadOnlyByteStore(std::span<const std::byte> bytes) : bytes_(bytes) {}
    uint64_t Size() override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
        if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) return false;
        std::copy_n(bytes_.begin() + std::ptrdiff_t(offset), buffer.size(), buffer.begin());
        return true;
    }
    bool WriteAt(uint64_t, std::span<const std::byte>) override { return false; }

private:
    std::span<const std::byte> bytes_;
};

}  // namespace

std::optional<std::span<const uint8_t>> FindPayload(std::span<const std::byte> image) {
    ReadOnlyByteStore store(image);
    const auto location = ciphercore::LocatePayload(store);
    if (!location) return std::nullopt;
    // LocatePayload has checked that offset and size lie inside the image.
    const auto* data = reinterpret_cast<const uint8_t*>(image.data());
    return std::span<const uint8_t>(data + location->offset, location->size);
}

}  // namespace tarvos::sealstub
