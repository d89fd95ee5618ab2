#pragma once
// The key/value list of a sensor configuration file: the (key, value) pairs of the elements under
// "xml/TEXT", each element giving its "keyname" and "value" attributes.
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <TEXT>
//     <Item keyname="I1SensorPid" value="USB\VID_147E&amp;PID_2016"/>
//   </TEXT>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvos::ticketsvc {

class CMuiImplLU {
public:
    // Reads a configuration file (a Windows path) in place of the current pairs. False, with the
    // list left as it was, when the file is missing, unreadable or empty, does not parse, or has no
    // "xml" element with a "TEXT" element inside.
    bool LoadFile(std::u16string_view windowsPath);
    // The same from the file's bytes (UTF-8).
    bool LoadXml(std::string_view bytes);

    void Append(std::u16string key, std::u16string value);

    // The value of the first pair whose key equals `key` ignoring case; empty when there is none.
    std::u16string Value(std::u16string_view key) const;

    bool IsLoaded() const { return loaded_; }
    size_t Size() const { return pairs_.size(); }

private:
    std::vector<std::pair<std::u16string, std::u16string>> pairs_;
    bool loaded_ = false;
};

}  // namespace tarvos::ticketsvc
