/*
 * Reads the QarnLogger XML text into a LogConfig. ParseLogConfig feeds the whole text to expat in
 * one call, and expat's callbacks drive a ConfigBuilder. The builder checks each element,
 * attribute and text run as it arrives and stops the parser at the first fault. The builder's
 * result is read only after parsing, so a stop caused by the builder is reported with the
 * builder's reason rather than expat's. LevelOfName maps level names for both the root and the
 * Module elements, LogConfig::LevelOf picks a module's level, and ExpandFileName turns the file
 * pattern into a single plain file name.
 */
#include "log_config.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include "platform/text.h"

namespace logutil {
namespace {

// Bounds of maxSize: 4096 bytes up to 2^30 = 1073741824 bytes, both inclusive.
constexpr uint64_t kMinMaxSize = 4096;
constexpr uint64_t kMaxMaxSize = uint64_t(1) << 30;
// maxFiles may be 1 to 99.
constexpr uint32_t kMaxMaxFiles = 99;
// The 1 MiB text limit also keeps xml.size() within the int that XML_Parse takes.
constexpr size_t kMaxConfigBytes = 1 << 20;

// Parses the whole text as a decimal uint64_t. "4096" gives 4096, while "4k", " 4096", "+1", "-1"
// and values past 2^64-1 give nullopt: from_chars accepts no sign or space, the parse must reach
// the end, and overflow is reported as an error.
std::optional<uint64_t> NumberOf(std::string_view text) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Collects the configuration while expat walks the document; the first fault stops the walk.
class ConfigBuilder {
public:
    explicit ConfigBuilder(XML_Parser parser) : parser_(parser) {}

    // depth_ counts open elements. Depth 1 is the root, which alone takes settings, and depth 2 is
    // the only place a Module may stand; anything at depth 3 or beyond fails, even a Module.
    void Start(std::string_view element, const XML_Char** attributes) {
        ++depth_;
        if (depth_ == 1) {
            if (element != "QarnLogger") return Fail("the root element is not QarnLogger");
            seenRoot_ = true;
            // expat passes attributes as a null-terminated array of name, value pairs, so i steps
            // by two.
            for (size_t i = 0; attributes[i] != nullptr; i += 2) {
                RootAttribute(attributes[i], attributes[i + 1]);
            }
        } else if (depth_ == 2 && element == "Module") {
            ModuleElement(attributes);
        } else {
            Fail("unknown element " + std::string(element));
        }
    }

    // expat pairs this with Start, so depth_ falls back as each element closes.
    void End() { --depth_; }

    // Character data may arrive in several pieces. Each piece may hold only spaces, tabs and line
    // breaks, so indentation is accepted but any other text refuses the file.
    void Text(std::string_view text) {
        if (std::any_of(text.begin(), text.end(),
                        [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; })) {
            Fail("text where only elements belong");
        }
    }

    // A parse with no fault still fails when no root was seen, reported as "no QarnLogger
    // element"; ParseLogConfig relies on that exact text to tell this case apart.
    std::optional<LogConfig> Result(std::string* error) const {
        if (!fault_.empty() || !seenRoot_) {
            if (error != nullptr) *error = fault_.empty() ? "no QarnLogger element" : fault_;
            return std::nullopt;
        }
        return config_;
    }

    // Only the first reason is kept, since later callbacks may fail again. Stopping with XML_FALSE
    // makes the stop final, and XML_Parse then returns an error.
    void Fail(const std::string& why) {
        if (fault_.empty()) fault_ = why;
        XML_StopParser(parser_, XML_FALSE);
    }

private:
    // Each known attribute returns once its value is accepted. A known name with a rejected value
    // falls through to the shared "bad value of" failure below, while an unknown name fails on its
    // own. Example: maxSize="100" is below 4096 and gives "bad value of maxSize".
    void RootAttribute(std::string_view name, std::string_view value) {
        if (name == "level") {
            if (auto level = LevelOfName(value)) {
                config_.level = *level;
                return;
            }
        } else if (name == "file") {
            // The pattern is only length-checked here; ExpandFileName checks the name it produces.
            if (!value.empty() && value.size() <= 200) {
                config_.filePattern = std::string(value);
                return;
            }
        } else if (name == "folder") {
            if (!value.empty()) {
                config_.folder = tarvos::platform::Utf8ToWide(value);
                return;
            }
        } else if (name == "maxSize") {
            if (auto size = NumberOf(value); size && *size >= kMinMaxSize && *size <= kMaxMaxSize) {
                config_.maxSize = *size;
                return;
            }
        } else if (name == "maxFiles") {
            if (auto count = NumberOf(value); count && *count >= 1 && *count <= kMaxMaxFiles) {
                config_.maxFiles = uint32_t(*count);
                return;
            }
        } else {
            return Fail("unknown attribute " + std::string(name));
        }
        Fail("bad value of " + std::string(name));
    }

    // Both a non-empty name and a level are required, and an empty name fails. When a module name
    // repeats, the last Module's level is kept, since the map entry is overwritten.
    void ModuleElement(const XML_Char** attributes) {
        std::optional<std::string> module;
        std::optional<Level> level;
        for (size_t i = 0; attributes[i] != nullptr; i += 2) {
            const std::string_view name = attributes[i];
            if (name == "name" && attributes[i + 1][0] != '\0') {
                module = attributes[i + 1];
            } else if (name == "level") {
                level = LevelOfName(attributes[i + 1]);
                if (!level) return Fail("bad module level");
            } else {
                return Fail("unknown module attribute " + std::string(name));
            }
        }
        if (!module || !level) return Fail("a Module needs name and level");
        config_.moduleLevels[*module] = *level;
    }

    XML_Parser parser_;
    LogConfig config_;
    int depth_ = 0;
    bool seenRoot_ = false;
    std::string fault_;
};

// Lets unique_ptr free the expat parser on every return path.
struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

// Module names match exactly and case-sensitively; a module that is not listed gets the root
// level.
Level LogConfig::LevelOf(const std::string& module) const {
    const auto found = moduleLevels.find(module);
    return found == moduleLevels.end() ? level : found->second;
}

std::optional<Level> LevelOfName(std::string_view name) {
    if (name == "Off") return Level::kOff;
    if (name == "Error") return Level::kError;
    if (name == "Info") return Level::kInfo;
    if (name == "Debug") return Level::kDebug;
    return std::nullopt;
}

// Example: a root with level="Loud" makes RootAttribute fail, and the builder's reason "bad value
// of level" is returned instead of expat's message. Malformed text that the builder never faulted
// on gets expat's own error string.
std::optional<LogConfig> ParseLogConfig(std::string_view xml, std::string* error) {
    if (xml.size() > kMaxConfigBytes) {
        if (error != nullptr) *error = "configuration too large";
        return std::nullopt;
    }
    // The parser is made for UTF-8 input.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        if (error != nullptr) *error = "no XML parser";
        return std::nullopt;
    }
    ConfigBuilder builder(parser.get());
    // The builder lives on this stack frame and outlives the single XML_Parse call that reaches it
    // through the user-data pointer.
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<ConfigBuilder*>(data)->Start(name, attributes);
        },
        [](void* data, const XML_Char*) { static_cast<ConfigBuilder*>(data)->End(); });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        static_cast<ConfigBuilder*>(data)->Text(std::string_view(text, size_t(length)));
    });
    // A configuration has no business declaring entities: refusing them keeps entity expansion
    // attacks out.
    XML_SetEntityDeclHandler(
        parser.get(), [](void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*) {
            static_cast<ConfigBuilder*>(data)->Fail("entity declarations are not allowed");
        });
    // The whole text is given at once with isFinal set, so parsing finishes within this call.
    const auto status = XML_Parse(parser.get(), xml.data(), int(xml.size()), XML_TRUE);
    if (status == XML_STATUS_ERROR) {
        std::string why;
        // When the builder stopped the parse, its reason wins. "no QarnLogger element" here only
        // means that expat failed before any root was seen, so expat's message is reported
        // instead.
        if (auto result = builder.Result(&why);
            !result && !why.empty() && why != "no QarnLogger element") {
            if (error != nullptr) *error = why;
            return std::nullopt;
        }
        if (error != nullptr) *error = XML_ErrorString(XML_GetErrorCode(parser.get()));
        return std::nullopt;
    }
    return builder.Result(error);
}

// Example: pattern "%module%-%pid%.log" with module "DriveMgr" and pid 4711 gives
// "DriveMgr-4711.log". Any other % text, such as "%date%", is copied as written.
std::optional<std::string> ExpandFileName(const std::string& pattern, const std::string& module,
                                          long pid) {
    std::string name;
    for (size_t i = 0; i < pattern.size();) {
        // compare takes at most 8 characters from i, so a shorter tail never matches.
        if (pattern.compare(i, 8, "%module%") == 0) {
            name += module;
            i += 8;
        } else if (pattern.compare(i, 5, "%pid%") == 0) {
            name += std::to_string(pid);
            i += 5;
        } else {
            name.push_back(pattern[i++]);
        }
    }
    // The result must be one plain name: not empty, not "." or "..", at most 200 bytes, and free
    // of slashes, backslashes and control bytes, so it cannot leave the log folder.
    const bool plain = !name.empty() && name != "." && name != ".." && name.size() <= 200 &&
                       std::none_of(name.begin(), name.end(), [](char c) {
                           return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
                       });
    if (!plain) return std::nullopt;
    return name;
}

}  // namespace logutil
