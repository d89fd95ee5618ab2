#pragma once
// What the file commands' parser and the Coffer actions' parser share: the tables they look names
// up in, the walk that tells options from operands, help asked for by the first argument, and the
// rules every option follows (it belongs to the command and is given once).

#include <algorithm>
#include <cstddef>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "command_line.h"

namespace tarvos::cli {

template <typename Option>
struct OptionDefinition {
    std::string_view name;
    Option option;
    bool takesValue;
};

// The entry called `name` in a table of commands, actions or options, or nullptr.
template <std::ranges::forward_range Table>
const std::ranges::range_value_t<Table>* FindByName(const Table& table, std::string_view name) {
    for (const auto& entry : table) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// "--help", "-h" or "help [TOPIC]" as the first argument.
struct HelpRequest {
    std::string_view topic;  // empty when "help" is not followed by anything
};

inline std::optional<HelpRequest> FindHelpRequest(std::span<const std::string_view> arguments) {
    if (arguments.empty()) return std::nullopt;
    const std::string_view first = arguments.front();
    if (first != "--help" && first != "-h" && first != "help") return std::nullopt;
    if (first == "help" && arguments.size() > 1) return HelpRequest{arguments[1]};
    return HelpRequest{};
}

// Walks the arguments after the command. An argument after "--", "-" and one not starting with '-'
// go to onOperand(argument); any other must be an option of `options`, whose value follows '=' or
// is the next argument, and goes to onOption(definition, value). Throws UsageError for an unknown
// option, a value given to an option that takes none, or a value missing at the end.
template <typename OptionTable, typename OnOperand, typename OnOption>
void ScanArguments(std::span<const std::string_view> arguments, const OptionTable& options,
                   OnOperand&& onOperand, OnOption&& onOption) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            onOperand(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const auto* option = FindByName(options, name);
        if (option == nullptr) throw UsageError("unknown option '" + std::string(name) + "'");
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (!option->takesValue) throw UsageError(std::string(name) + " takes no value");
            value = argument.substr(equals + 1);
        } else if (option->takesValue) {
            if (i + 1 == arguments.size()) throw UsageError(std::string(name) + " needs a value");
            value = arguments[++i];
        }
        onOption(*option, value);
    }
}

// Throws UsageError unless `option` is one of those `command` takes.
template <typename Option>
void RequireOptionOf(std::string_view command, const std::vector<Option>& taken,
                     const OptionDefinition<Option>& option) {
    if (std::find(taken.begin(), taken.end(), option.option) == taken.end()) {
        throw UsageError(std::string(command) + " does not take " + std::string(option.name));
    }
}

// Keeps an option's value; throws UsageError when the option was given before.
template <typename T>
void SetOnce(std::optional<T>& slot, std::type_identity_t<T> value, std::string_view optionName) {
    if (slot) throw UsageError(std::string(optionName) + " given more than once");
    slot = std::move(value);
}

}  // namespace tarvos::cli
