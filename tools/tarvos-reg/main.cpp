// tarvos-reg: reads and changes the registry of a machine root, for people and tests.
//
//   tarvos-reg dump 'HKLM\Software\Qarnco Tarvos'
//   tarvos-reg set 'HKCU\Software\X' Name dword 5
//   tarvos-reg get 'HKCU\Software\X' Name
//
// Exit status: 0 done, 1 the registry refused or lacks what was asked, 2 a bad command line.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_error.h"

namespace {

namespace p = tarvos::platform;
namespace reg = tarvos::platform::registry;

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage = R"(usage: tarvos-reg [options] COMMAND ...

commands:
  dump KEY                      print the key, its values and every key below it
  get KEY [NAME]                print one value's data (no NAME, or "": the default value)
  set KEY NAME TYPE [DATA...]   set a value, making the key when missing; TYPE and DATA:
                                  sz TEXT | expand_sz TEXT | multi_sz [TEXT...]
                                  dword N | qword N  (decimal, or hexadecimal with 0x)
                                  binary HEX         (e.g. 01ff7a; "" for no bytes)
  delete KEY NAME               delete a value
  delete-key KEY                delete a key and everything below it
  grant KEY                     (root) open an HKLM key and everything below it to every account

KEY is HKLM\path or HKCU\path (also HKEY_LOCAL_MACHINE\..., HKEY_CURRENT_USER\...), with
backslashes: quote it for the shell. dump takes the rest of the line as the key, spaces included.

options (before the command):
  --root DIR    the machine root (default: $TARVOS_ROOT, else /var/lib/tarvos)
  --32, --64    the 32-bit or 64-bit view of HKLM\Software
  --user SID    (root) HKEY_CURRENT_USER of another account
  -h, --help    this text

exit status: 0 done, 1 the registry refused or lacks what was asked, 2 a bad command line
)";

struct UsageError {
    std::string message;
};

struct KeyName {
    reg::Root root = reg::Root::kLocalMachine;
    std::u16string path;  // below the root, without leading or trailing backslashes
    std::string shown;    // the full name, for messages and dumps
};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

KeyName ParseKeyName(const std::string& text) {
    const auto slash = text.find('\\');
    const std::string head = Lower(text.substr(0, slash));
    KeyName key;
    std::string rootName;
    if (head == "hklm" || head == "hkey_local_machine") {
        key.root = reg::Root::kLocalMachine;
        rootName = "HKEY_LOCAL_MACHINE";
    } else if (head == "hkcu" || head == "hkey_current_user") {
        key.root = reg::Root::kCurrentUser;
        rootName = "HKEY_CURRENT_USER";
    } else {
        throw UsageError{"a key starts with HKLM\\ or HKCU\\: " + text};
    }
    std::string rest = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    while (!rest.empty() && rest.front() == '\\')
        rest.erase(rest.begin());
    while (!rest.empty() && rest.back() == '\\')
        rest.pop_back();
    key.path = p::Utf8ToWide(rest);
    key.shown = rest.empty() ? rootName : rootName + "\\" + rest;
    return key;
}

std::string Describe(uint32_t code) {
    switch (code) {
        case p::kErrorFileNotFound:
            return "it does not exist";
        case p::kErrorAccessDenied:
            return "access denied";
        case p::kErrorInvalidParameter:
            return "invalid parameter";
        case p::kErrorKeyDeleted:
            return "the key was deleted meanwhile";
        case p::kErrorSharingViolation:
            return "the hive stayed busy";
        case p::kErrorReadFault:
            return "the hive cannot be read";
        case p::kErrorWriteFault:
            return "the hive cannot be written";
        case p::kErrorDiskFull:
            return "the disk is full";
        case p::kErrorNotEnoughMemory:
            return "out of memory";
        case p::kErrorMoreData:
            return "more data than expected";
        default:
            return "error " + std::to_string(code);
    }
}

int Failed(const std::string& what, uint32_t code) {
    std::cerr << "tarvos-reg: " << what << ": " << Describe(code) << " (" << code << ")\n";
    return kExitFailure;
}

// ---- Showing values ----

std::u16string Utf16(const std::vector<uint8_t>& data) {
    std::u16string text;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        text.push_back(char16_t(data[i] | data[i + 1] << 8));
    return text;
}

std::string UpToZero(const std::u16string& text) {
    return p::WideToUtf8(std::u16string_view(text).substr(0, text.find(u'\0')));
}

// The strings of a REG_MULTI_SZ, without the empty one its last zero ends.
std::vector<std::string> MultiStrings(const std::vector<uint8_t>& data) {
    std::vector<std::string> out;
    const std::u16string text = Utf16(data);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\0', start);
        if (end == std::u16string::npos) end = text.size();
        if (end == start) break;  // the list's final zero
        out.push_back(p::WideToUtf8(std::u16string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

uint64_t LittleEndian(const std::vector<uint8_t>& data, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size && i < data.size(); ++i)
        value |= uint64_t(data[i]) << (8 * i);
    return value;
}

std::string Hex(const std::vector<uint8_t>& data, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (const uint8_t b : data) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string TypeName(uint32_t type) {
    switch (type) {
        case reg::kNone:
            return "REG_NONE";
        case reg::kString:
            return "REG_SZ";
        case reg::kExpandString:
            return "REG_EXPAND_SZ";
        case reg::kBinary:
            return "REG_BINARY";
        case reg::kDword:
            return "REG_DWORD";
        case reg::kMultiString:
            return "REG_MULTI_SZ";
        case reg::kQword:
            return "REG_QWORD";
        default:
            return "REG_TYPE_" + std::to_string(type);
    }
}

// The data as `dump` shows it (like reg.exe query).
std::string DumpData(const reg::Value& value) {
    switch (value.type) {
        case reg::kString:
        case reg::kExpandString:
            return UpToZero(Utf16(value.data));
        case reg::kMultiString: {
            std::string out;
            for (const auto& s : MultiStrings(value.data))
                out += (out.empty() ? "" : "\\0") + s;
            return out;
        }
        case reg::kDword:
            if (value.data.size() == 4) {
                char text[16];
                std::snprintf(text, sizeof text, "0x%x", unsigned(LittleEndian(value.data, 4)));
                return text;
            }
            break;
        case reg::kQword:
            if (value.data.size() == 8) {
                char text[24];
                std::snprintf(text, sizeof text, "0x%llx",
                              static_cast<unsigned long long>(LittleEndian(value.data, 8)));
                return text;
            }
            break;
        default:
            break;
    }
    return Hex(value.data, true);
}

// The data as `get` prints it, for scripts: text, one string a line, a decimal number, or hex.
std::string GetData(const reg::Value& value) {
    switch (value.type) {
        case reg::kString:
        case reg::kExpandString:
            return UpToZero(Utf16(value.data)) + "\n";
        case reg::kMultiString: {
            std::string out;
            for (const auto& s : MultiStrings(value.data))
                out += s + "\n";
            return out;
        }
        case reg::kDword:
            if (value.data.size() == 4) return std::to_string(LittleEndian(value.data, 4)) + "\n";
            break;
        case reg::kQword:
            if (value.data.size() == 8) return std::to_string(LittleEndian(value.data, 8)) + "\n";
            break;
        default:
            break;
    }
    return Hex(value.data, false) + "\n";
}

// ---- Parsing data ----

uint64_t ParseNumber(const std::string& text, uint64_t max) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        throw UsageError{"not a number: " + text};
    }
    errno = 0;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end == nullptr || *end != '\0' || value > max) {
        throw UsageError{"not a number that fits the type: " + text};
    }
    return value;
}

std::vector<uint8_t> ParseHex(const std::string& text) {
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw UsageError{"not hexadecimal bytes: " + text};
    };
    if (text.size() % 2 != 0) throw UsageError{"hexadecimal bytes take two digits each: " + text};
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        out.push_back(uint8_t(digit(text[i]) << 4 | digit(text[i + 1])));
    }
    return out;
}

std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (const char16_t c : text) {
        out.push_back(uint8_t(c & 0xff));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

reg::Value ParseValue(const std::string& typeText, const std::vector<std::string>& data) {
    std::string type = Lower(typeText);
    if (type.rfind("reg_", 0) == 0) type.erase(0, 4);
    auto single = [&]() -> const std::string& {
        if (data.size() != 1) throw UsageError{"type " + typeText + " takes one DATA argument"};
        return data[0];
    };
    reg::Value value;
    if (type == "sz" || type == "expand_sz") {
        value.type = type == "sz" ? reg::kString : reg::kExpandString;
        value.data = Utf16Bytes(p::Utf8ToWide(single()) + u'\0');
    } else if (type == "multi_sz") {
        value.type = reg::kMultiString;
        std::u16string all;
        for (const auto& s : data) {
            if (s.empty()) throw UsageError{"a multi_sz string cannot be empty"};
            all += p::Utf8ToWide(s) + u'\0';
        }
        value.data = Utf16Bytes(all + u'\0');
    } else if (type == "dword" || type == "qword") {
        const bool dword = type == "dword";
        const uint64_t n = ParseNumber(single(), dword ? 0xFFFFFFFFULL : ~0ULL);
        value.type = dword ? reg::kDword : reg::kQword;
        for (int i = 0; i < (dword ? 4 : 8); ++i)
            value.data.push_back(uint8_t(n >> (8 * i)));
    } else if (type == "binary") {
        value.type = reg::kBinary;
        value.data = ParseHex(single());
    } else {
        throw UsageError{"unknown type " + typeText +
                         " (sz, expand_sz, multi_sz, dword, qword, binary)"};
    }
    return value;
}

// ---- Commands ----

struct Options {
    uint32_t view = 0;
};

std::u16string Below(const std::u16string& path, const std::u16string& name) {
    return path.empty() ? name : path + u"\\" + name;
}

int Dump(const Options& options, const KeyName& top) {
    int status = kExitSuccess;
    // Depth first, each key before the keys below it, as reg.exe query /s.
    std::vector<std::pair<std::u16string, std::string>> pending{{top.path, top.shown}};
    bool first = true;
    while (!pending.empty()) {
        const auto [path, shown] = pending.back();
        pending.pop_back();
        reg::Key key;
        if (const uint32_t e = reg::Key::Open(top.root, path, reg::kRead | options.view, key)) {
            status = Failed(shown, e);
            continue;
        }
        std::cout << (first ? "" : "\n") << shown << "\n";
        first = false;
        std::vector<std::u16string> names;
        if (const uint32_t e = key.ValueNames(names)) status = Failed(shown, e);
        for (const auto& name : names) {
            reg::Value value;
            if (const uint32_t e = key.QueryValue(name, value)) {
                status = Failed(shown + "\\" + p::WideToUtf8(name), e);
                continue;
            }
            std::cout << "    " << (name.empty() ? std::string("(Default)") : p::WideToUtf8(name))
                      << "    " << TypeName(value.type) << "    " << DumpData(value) << "\n";
        }
        std::vector<std::u16string> subkeys;
        if (const uint32_t e = key.SubKeyNames(subkeys)) status = Failed(shown, e);
        for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it) {
            pending.emplace_back(Below(path, *it), shown + "\\" + p::WideToUtf8(*it));
        }
    }
    return status;
}

int Get(const Options& options, const KeyName& keyName, const std::string& name) {
    reg::Key key;
    if (const uint32_t e =
            reg::Key::Open(keyName.root, keyName.path, reg::kQueryValue | options.view, key)) {
        return Failed(keyName.shown, e);
    }
    reg::Value value;
    if (const uint32_t e = key.QueryValue(p::Utf8ToWide(name), value)) {
        return Failed(keyName.shown + "\\" + (name.empty() ? "(Default)" : name), e);
    }
    std::cout << GetData(value);
    return kExitSuccess;
}

int Set(const Options& options, const KeyName& keyName, const std::string& name,
        const reg::Value& value) {
    reg::Key key;
    if (const uint32_t e =
            reg::Key::Create(keyName.root, keyName.path, reg::kSetValue | options.view, key)) {
        return Failed(keyName.shown, e);
    }
    if (const uint32_t e = key.SetValue(p::Utf8ToWide(name), value.type, value.data)) {
        return Failed(keyName.shown + "\\" + (name.empty() ? "(Default)" : name), e);
    }
    return kExitSuccess;
}

int DeleteValue(const Options& options, const KeyName& keyName, const std::string& name) {
    reg::Key key;
    if (const uint32_t e =
            reg::Key::Open(keyName.root, keyName.path, reg::kSetValue | options.view, key)) {
        return Failed(keyName.shown, e);
    }
    if (const uint32_t e = key.DeleteValue(p::Utf8ToWide(name))) {
        return Failed(keyName.shown + "\\" + (name.empty() ? "(Default)" : name), e);
    }
    return kExitSuccess;
}

int Run(std::vector<std::string> args) {
    Options options;
    size_t i = 0;
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
        const std::string& option = args[i];
        if (option == "-h" || option == "--help") {
            std::cout << kUsage;
            return kExitSuccess;
        } else if (option == "--32") {
            options.view = reg::kView32;
        } else if (option == "--64") {
            options.view = reg::kView64;
        } else if (option == "--root" || option == "--user") {
            if (i + 1 >= args.size()) throw UsageError{option + " needs a value"};
            if (option == "--root") {
                p::SetMachineRootForProcess(args[++i]);
            } else {
                reg::SetCurrentUserSidForThread(args[++i]);
            }
        } else {
            throw UsageError{"unknown option " + option};
        }
    }
    if (i >= args.size()) throw UsageError{"no command"};
    const std::string command = args[i++];
    const std::vector<std::string> rest(args.begin() + std::ptrdiff_t(i), args.end());
    auto need = [&](size_t least, size_t most) {
        if (rest.size() < least || rest.size() > most) {
            throw UsageError{"wrong number of arguments for " + command};
        }
    };
    if (command == "dump") {
        need(1, ~size_t(0));
        std::string joined;
        for (const auto& part : rest)
            joined += (joined.empty() ? "" : " ") + part;
        return Dump(options, ParseKeyName(joined));
    }
    if (command == "get") {
        need(1, 2);
        return Get(options, ParseKeyName(rest[0]), rest.size() > 1 ? rest[1] : std::string());
    }
    if (command == "set") {
        need(3, ~size_t(0));
        const KeyName key = ParseKeyName(rest[0]);
        const reg::Value value = ParseValue(rest[2], {rest.begin() + 3, rest.end()});
        return Set(options, key, rest[1], value);
    }
    if (command == "delete") {
        need(2, 2);
        return DeleteValue(options, ParseKeyName(rest[0]), rest[1]);
    }
    if (command == "delete-key") {
        need(1, 1);
        const KeyName key = ParseKeyName(rest[0]);
        if (key.path.empty()) throw UsageError{"delete-key needs a key below the root"};
        const uint32_t e = reg::DeleteTree(key.root, key.path, options.view);
        return e == p::kErrorSuccess ? kExitSuccess : Failed(key.shown, e);
    }
    if (command == "grant") {
        need(1, 1);
        const KeyName key = ParseKeyName(rest[0]);
        if (key.root != reg::Root::kLocalMachine) throw UsageError{"grant opens keys of HKLM"};
        const uint32_t e = reg::GrantUsersWrite(key.path);
        return e == p::kErrorSuccess ? kExitSuccess : Failed(key.shown, e);
    }
    throw UsageError{"unknown command " + command};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "tarvos-reg: " << e.message << "\n(tarvos-reg --help tells how to use it)\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "tarvos-reg: " << e.what() << "\n";
        return kExitFailure;
    }
}
