#pragma once
// The address of the suite's web requests: server, event, product, locale, result, client and the
// machine identifier.

#include <cstdint>
#include <string>

namespace tarvos::hostenv {

// The machine identifier (item 77): created once, from a random UUID without its braces.
std::u16string MachineIdentifier();

struct WebRequest {
    int32_t event = 0;
    std::u16string result;
    std::u16string client;
};

// Composes the address from the settings; throws HostError when one of them cannot be read.
std::u16string ComposeRequestUrl(const WebRequest& request);

}  // namespace tarvos::hostenv
