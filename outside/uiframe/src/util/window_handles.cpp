/*
 * Gives each widget a fixed nonzero number and maps numbers back to widgets. HandleOf stores the
 * number both as a property on the widget and in a mutex-guarded table of guarded pointers.
 * WindowOf looks a number up in that table and returns null for zero, for unknown numbers, and
 * once the widget is destroyed.
 */
#include "uiframe/window_handles.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <map>
#include <mutex>

namespace uiframe {
namespace {

constexpr char kHandleProperty[] = "uiframe_handle";

struct HandleTable {
    std::mutex mutex;
    std::map<long, QPointer<QWidget>> windows;
    long next = 0x10010;
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

}  // namespace

long HandleOf(QWidget* window) {
    if (window == nullptr) return 0;
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    QVariant known = window->property(kHandleProperty);
    // A widget asked about again gets the number it was first given, and the table is not touched.
    if (known.isValid()) return known.value<long>();
    // Forget windows that are gone so the table does not grow with every dialog.
    std::erase_if(table.windows, [](const auto& entry) { return entry.second.isNull(); });
    long handle = table.next;
    // Numbers step by four from the start value, and next only grows, so a destroyed window's
    // number is never handed out again.
    table.next += 4;
    table.windows.emplace(handle, window);
    window->setProperty(kHandleProperty, QVariant::fromValue(handle));
    return handle;
}

QWidget* WindowOf(long handle) {
    if (handle == 0) return nullptr;
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.windows.find(handle);
    return found == table.windows.end() ? nullptr : found->second.data();
}

}  // namespace uiframe
