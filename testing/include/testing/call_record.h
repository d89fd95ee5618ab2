#pragma once
// The calls a fake library records, handed to its test one a line. The fake guards the record
// with its own lock.

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tarvos::testing {

class CallRecord {
public:
    void Add(std::string call) { calls_.push_back(std::move(call)); }
    void Clear() { calls_.clear(); }

    // The calls so far, one a line, copied into buffer as far as it holds them; the record is
    // emptied. Returns the bytes copied.
    size_t TakeInto(char* buffer, size_t size) {
        std::string all;
        for (const auto& call : calls_)
            all += call + "\n";
        calls_.clear();
        return all.copy(buffer, std::min(all.size(), size));
    }

private:
    std::vector<std::string> calls_;
};

}  // namespace tarvos::testing
