/*
 * Runs accessibility checks on one window of a program driven through an automation client,
 * reporting through GoogleTest. CheckWindowForPeople reads the window's title and controls, then
 * checks four things. Visible controls must have names, and Tab and Shift+Tab must reach every
 * focusable control consistently. Password fields must hide typed text both on screen and in the
 * AT-SPI tree. Text must stay readable and unclipped in the light and dark schemes. The program is
 * left in the light scheme with its password fields emptied.
 */
#include "testing/window_for_people.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "testing/accessibility_reader.h"

namespace tarvos::testing {
namespace {

using namespace std::chrono_literals;

// Typed into password fields; must never come back out.
constexpr char kSecret[] = "Pw4People!";

bool AtFullSize() {
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    // Screenshots are taken only when QT_SCALE_FACTOR is unset, empty or 1.
    return scale == nullptr || std::string(scale) == "1" || std::string(scale).empty();
}

void CheckNames(const std::vector<uiframe::ControlState>& controls) {
    for (const uiframe::ControlState& control : controls) {
        if (!control.visible) continue;
        // An empty label shows nothing and says nothing.
        if (control.role == "label" && control.name.empty()) continue;
        EXPECT_FALSE(control.name.empty())
            << control.role << " " << control.id << " has no accessible name";
    }
}

// Tab, then Shift+Tab, each as often as there are focusable controls (and once more): every
// focusable control comes up both ways, focus never lands elsewhere, and Shift+Tab walks back the
// way Tab went.
void CheckKeyboardReach(const WindowForPeople& window,
                        const std::vector<uiframe::ControlState>& controls) {
    uiframe::AutomationClient& program = window.program;
    std::set<std::string> focusable;
    for (const uiframe::ControlState& control : controls) {
        if (control.focusable) focusable.insert(control.id);
    }
    if (focusable.empty()) return;
    auto walk = [&](const char* key, std::vector<std::string>& visited) {
        // Pressing the key size+1 times makes a walk around n controls wrap back once: 3 focusable
        // controls give 4 presses and 4 recorded focuses.
        for (size_t i = 0; i <= focusable.size(); ++i) {
            ASSERT_TRUE(program.PressKey(window.window, key)) << program.LastError();
            const std::optional<std::string> focus = program.FocusedControl(window.window);
            ASSERT_TRUE(focus.has_value()) << program.LastError();
            EXPECT_EQ(focusable.count(*focus), 1u)
                << key << " moved the focus to \"" << *focus << "\", no focusable control";
            visited.push_back(*focus);
        }
    };
    std::vector<std::string> forward, backward;
    walk("Tab", forward);
    walk("BackTab", backward);
    for (const char* key : {"Tab", "BackTab"}) {
        const auto& visited = std::string(key) == "Tab" ? forward : backward;
        for (const std::string& id : focusable) {
            EXPECT_NE(std::find(visited.begin(), visited.end(), id), visited.end())
                << key << " never reaches " << id;
        }
    }
    std::map<std::string, std::string> next;
    // Maps each focus in the forward walk to the control Tab reached right after it; a later pair
    // overwrites an earlier one for the same control.
    for (size_t i = 0; i + 1 < forward.size(); ++i)
        next[forward[i]] = forward[i + 1];
    for (size_t i = 0; i + 1 < backward.size(); ++i) {
        // For a backward walk b0, b1, ..., Shift+Tab went from b[i] to b[i+1], so Tab must go from
        // b[i+1] back to b[i]. A control that Tab never left maps to an empty string and fails
        // this check.
        EXPECT_EQ(next[backward[i + 1]], backward[i])
            << "Shift+Tab goes from " << backward[i] << " to " << backward[i + 1]
            << ", where Tab does not come back from";
    }
}

void CheckPasswords(const WindowForPeople& window,
                    const std::vector<uiframe::ControlState>& controls, const std::string& title) {
    uiframe::AutomationClient& program = window.program;
    std::vector<std::string> passwords;
    for (const uiframe::ControlState& control : controls) {
        if (control.role == "password" && control.visible && control.enabled)
            passwords.push_back(control.id);
    }
    for (const std::string& id : passwords) {
        ASSERT_TRUE(program.TypeText(window.window, id, kSecret)) << program.LastError();
    }
    // Typing is carried out after its answer: wait until every field holds something.
    for (const std::string& id : passwords) {
        // Polls up to 100 times, 20 ms apart (about two seconds), before reading the field for the
        // checks below.
        for (int i = 0; i < 100 && program.Text(window.window, id).value_or("").empty(); ++i)
            std::this_thread::sleep_for(20ms);
        const std::optional<std::string> shown = program.Text(window.window, id);
        ASSERT_TRUE(shown.has_value()) << program.LastError();
        EXPECT_FALSE(shown->empty()) << id << " took no typing";
        // A field whose shown text contains the typed text, instead of masking it, fails.
        EXPECT_EQ(shown->find(kSecret), std::string::npos) << id << " shows the password";
    }

    AccessibilityReader reader;
    // Reads the window of the program's peer process through the accessibility tree, finding it by
    // its title and waiting up to 15 seconds.
    const std::optional<AccessibleNode> tree = reader.ReadWindow(program.PeerProcess(), title, 15s);
    ASSERT_TRUE(tree.has_value()) << reader.LastError();
    size_t passwordNodes = 0;
    ForEachNode(*tree, [&](const AccessibleNode& node) {
        if (node.role == "password text") ++passwordNodes;
        EXPECT_EQ(node.text.find(kSecret), std::string::npos)
            << node.role << " \"" << node.name << "\" reads the password out";
        EXPECT_EQ(node.name.find(kSecret), std::string::npos)
            << node.role << " is named with the password";
        if (node.showing && node.focusable) {
            EXPECT_FALSE(node.name.empty()) << "an AT-SPI " << node.role << " has no name";
        }
    });
    // Every field typed into must appear as one password text node; a field published as plain
    // text lowers the count.
    EXPECT_EQ(passwordNodes, passwords.size()) << "password fields not published as such";
    for (const std::string& id : passwords) {
        // Clears the fields so the typed text does not stay in the window for the scheme checks
        // and screenshots that follow.
        EXPECT_TRUE(program.SetText(window.window, id, "")) << program.LastError();
    }
}

void CheckScheme(const WindowForPeople& window, const std::string& scheme) {
    SCOPED_TRACE(scheme + " scheme");
    uiframe::AutomationClient& program = window.program;
    ASSERT_TRUE(program.SetColorScheme(scheme)) << program.LastError();
    const auto contrasts = program.Contrast(window.window);
    ASSERT_TRUE(contrasts.has_value()) << program.LastError();
    for (const uiframe::ControlContrastState& contrast : *contrasts) {
        // In the current scheme, each reported control's contrast ratio must reach
        // kMinimumContrast.
        EXPECT_GE(contrast.ratio, kMinimumContrast) << contrast.id << "'s text is hard to read";
    }
    const auto clipped = program.ClippedControls(window.window);
    ASSERT_TRUE(clipped.has_value()) << program.LastError();
    for (const std::string& id : *clipped)
        ADD_FAILURE() << "the text of " << id << " does not fit";
    const char* folder = std::getenv("TARVOS_SCREENSHOT_DIR");
    // A screenshot needs a non-empty TARVOS_SCREENSHOT_DIR, a picture name and full size. The file
    // is folder/picture-scheme.png, so picture about in the dark scheme gives about-dark.png.
    if (folder != nullptr && folder[0] != '\0' && !window.picture.empty() && AtFullSize()) {
        const std::string path = std::string(folder) + "/" + window.picture + "-" + scheme + ".png";
        EXPECT_TRUE(program.Screenshot(window.window, path)) << program.LastError();
    }
}

}  // namespace

void CheckWindowForPeople(const WindowForPeople& window) {
    SCOPED_TRACE("window " + window.window);
    uiframe::AutomationClient& program = window.program;
    const std::optional<std::string> title = program.Title(window.window);
    ASSERT_TRUE(title.has_value()) << program.LastError();
    EXPECT_FALSE(title->empty()) << "the window has no title";
    const auto controls = program.Controls(window.window);
    ASSERT_TRUE(controls.has_value()) << program.LastError();
    EXPECT_FALSE(controls->empty());

    CheckNames(*controls);
    CheckKeyboardReach(window, *controls);
    // Runs before the scheme checks, so the password fields have been emptied again before any
    // screenshot.
    CheckPasswords(window, *controls, *title);
    for (const char* scheme : {"light", "dark"})
        CheckScheme(window, scheme);
    // The scheme loop ends on dark; this puts the program back in light.
    EXPECT_TRUE(program.SetColorScheme("light")) << program.LastError();
}

}  // namespace tarvos::testing
