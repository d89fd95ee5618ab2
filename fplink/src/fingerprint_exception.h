#pragma once
// A failed vendor call inside the library: the failure's number and the vendor's result. Every
// export turns it into its own result; none leaves an export.

#include <cstdint>
#include <stdexcept>

namespace tarvos::fplink {

enum FingerprintFailure : uint32_t {
    kStoreFailed = 6200,
    kTimeStampFailed = 6201,
    kFetchFailed = 6202,
    kDeleteOrVerifyFailed = 6204,
    kBankEntriesMissing = 6205,
};

// The detail given with kDeleteOrVerifyFailed when a verification is already running.
inline constexpr int32_t kInProcessDetail = 64;

class CFingerprintException : public std::runtime_error {
public:
    CFingerprintException(uint32_t failure, int32_t vendorResult)
        : std::runtime_error("fingerprint vendor call failed"),
          failure_(failure),
          vendorResult_(vendorResult) {}
    uint32_t Failure() const { return failure_; }
    int32_t VendorResult() const { return vendorResult_; }

private:
    uint32_t failure_;
    int32_t vendorResult_;
};

}  // namespace tarvos::fplink
