/*
 * Finds a process's top-level window by title in the AT-SPI desktop tree and copies its subtree
 * into plain AccessibleNode values. The constructor must run first: it connects to the registry
 * and bounds how long each call may wait. ReadWindow then polls FindWindow every 100 ms until the
 * deadline and hands the window found to ReadNode. Every libatspi object taken is released through
 * Ref, and each call's error is cleared, so a failed call leaves only its field empty or its count
 * at zero.
 */
#include "testing/accessibility_reader.h"

#include <atspi/atspi.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace tarvos::testing {
namespace {

// A node at this depth keeps its own fields but gets no children, so a very deep or cyclic tree
// cannot recurse without end.
constexpr int kMaxDepth = 32;

// Releases one reference on a GObject; a null pointer is skipped.
struct Unref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// Takes a string libatspi hands over; a failed call's error is dropped (the field stays empty).
std::string Take(gchar* text, GError*& error) {
    std::string taken = text != nullptr ? text : "";
    g_free(text);
    g_clear_error(&error);
    return taken;
}

AccessibleNode ReadNode(AtspiAccessible* accessible, int depth) {
    AccessibleNode node;
    GError* error = nullptr;
    node.role = Take(atspi_accessible_get_role_name(accessible, &error), error);
    node.name = Take(atspi_accessible_get_name(accessible, &error), error);
    if (Ref<AtspiStateSet> states{atspi_accessible_get_state_set(accessible)}) {
        node.focusable = atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSABLE);
        node.showing = atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
    }
    if (Ref<AtspiText> text{atspi_accessible_get_text_iface(accessible)}) {
        // The text is read from offset 0 up to the character count, so the whole text of the node
        // is taken.
        const gint count = atspi_text_get_character_count(text.get(), &error);
        g_clear_error(&error);
        node.text = Take(atspi_text_get_text(text.get(), 0, count, &error), error);
    }
    if (depth >= kMaxDepth) return node;
    const gint children = atspi_accessible_get_child_count(accessible, &error);
    g_clear_error(&error);
    // A child that cannot be fetched is skipped, so the list can be shorter than the reported
    // count.
    for (gint i = 0; i < children; ++i) {
        Ref<AtspiAccessible> child{atspi_accessible_get_child_at_index(accessible, i, &error)};
        g_clear_error(&error);
        if (child) node.children.push_back(ReadNode(child.get(), depth + 1));
    }
    return node;
}

bool IsActive(AtspiAccessible* accessible) {
    Ref<AtspiStateSet> states{atspi_accessible_get_state_set(accessible)};
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE);
}

// The process's window of that title (the active one, else the last opened, when several have
// it: a message box is titled as its owner), or null.
Ref<AtspiAccessible> FindWindow(pid_t process, const std::string& title) {
    GError* error = nullptr;
    Ref<AtspiAccessible> desktop{atspi_get_desktop(0)};
    if (!desktop) return nullptr;
    Ref<AtspiAccessible> found;
    const gint applications = atspi_accessible_get_child_count(desktop.get(), &error);
    g_clear_error(&error);
    for (gint a = 0; a < applications; ++a) {
        Ref<AtspiAccessible> application{
            atspi_accessible_get_child_at_index(desktop.get(), a, &error)};
        g_clear_error(&error);
        if (!application) continue;
        const guint owner = atspi_accessible_get_process_id(application.get(), &error);
        g_clear_error(&error);
        // Only the application whose process id matches is searched; all others are passed over.
        if (pid_t(owner) != process) continue;
        // Drops libatspi's cached data for the application, so that each poll sees its current
        // windows and names.
        atspi_accessible_clear_cache(application.get());
        const gint windows = atspi_accessible_get_child_count(application.get(), &error);
        g_clear_error(&error);
        for (gint w = 0; w < windows; ++w) {
            Ref<AtspiAccessible> window{
                atspi_accessible_get_child_at_index(application.get(), w, &error)};
            g_clear_error(&error);
            if (!window || Take(atspi_accessible_get_name(window.get(), &error), error) != title) {
                continue;
            }
            // An active window wins at once; otherwise found is overwritten by each later match,
            // leaving the last opened one.
            if (IsActive(window.get())) return window;
            found = std::move(window);
        }
    }
    return found;
}

}  // namespace

// Pre-order: the node itself, then each child's subtree in child order.
void ForEachNode(const AccessibleNode& root,
                 const std::function<void(const AccessibleNode&)>& visit) {
    visit(root);
    for (const AccessibleNode& child : root.children)
        ForEachNode(child, visit);
}

AccessibilityReader::AccessibilityReader() {
    // 0: connected now, 1: connected before; the connection lasts as long as the process.
    if (atspi_init() > 1) throw std::runtime_error("no AT-SPI registry to read from");
    // No call may hang a test: a program that does not answer fails the read.
    atspi_set_timeout(2000, 10000);
}

std::optional<AccessibleNode> AccessibilityReader::ReadWindow(pid_t process,
                                                              const std::string& title,
                                                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (Ref<AtspiAccessible> window = FindWindow(process, title)) {
            return ReadNode(window.get(), 0);
        }
        // The deadline is checked only after a search, so even a zero timeout searches once.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error_ = "process " + std::to_string(process) + " published no window titled \"" + title +
             "\" over AT-SPI";
    return std::nullopt;
}

}  // namespace tarvos::testing
