#include "platform/registry.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/win_error.h"
#include "registry_db.h"
#include "registry_hive.h"

namespace tarvos::platform::registry {

using detail::Db;
using detail::Failure;
using detail::HiveKind;
using detail::HiveRef;
using detail::IsAtOrBelow;
using detail::KeyPath;
using detail::kRootKeyId;

struct Key::Impl {
    Root root = Root::kLocalMachine;
    HiveRef hive;    // the file that holds the key
    KeyPath path;    // from the hive's root, after the view's redirection
    int64_t id = 0;  // which key was opened: a key made again under the same path is another one
    uint32_t access = 0;
};

namespace {

// Rights that change a key: a handle asking for any of them needs a hive the caller may write.
constexpr uint32_t kWriteRights = kSetValue | kCreateSubKey | kDelete | 0x0020 /* create link */ |
                                  0x00040000 /* write DAC */ | 0x00080000 /* write owner */;
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// The routing of an HKLM call changed under it (a key was opened to all accounts meanwhile): the
// call starts again.
struct Reroute {};

[[noreturn]] void Fail(uint32_t code, const std::string& what = {}) {
    throw Failure{code, what};
}

template <typename Fn>
uint32_t Guard(Fn&& fn) {
    try {
        fn();
        return kErrorSuccess;
    } catch (const Failure& failure) {
        return failure.code;
    } catch (const detail::BusyFailure& busy) {
        return busy.failure.code;
    } catch (const SystemError& error) {
        return error.code();
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return kErrorWriteFault;  // nothing leaves a registry call as an exception
    }
}

KeyPath ParsePath(std::u16string_view text) {
    KeyPath path;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\\', start);
        if (end == std::u16string_view::npos) end = text.size();
        if (end > start) {
            if (end - start > kMaxKeyNameLength) Fail(kErrorInvalidParameter, "key name too long");
            path.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return path;
}

// The 32-bit view of HKLM keeps its "Software" in "Software\WOW6432Node".
KeyPath ApplyView(Root root, KeyPath path, uint32_t flags) {
    if ((flags & kView32) && (flags & kView64)) Fail(kErrorInvalidParameter, "two views");
    if (root != Root::kLocalMachine || !(flags & kView32) || path.empty()) return path;
    if (detail::Fold(path[0]) != "software") return path;
    if (path.size() >= 2 && detail::Fold(path[1]) == "wow6432node") return path;
    path.insert(path.begin() + 1, u"WOW6432Node");
    return path;
}

HiveRef MachineHive() {
    return HiveRef{HiveKind::kMachine, {}, 0};
}
HiveRef SharedHive() {
    return HiveRef{HiveKind::kShared, {}, 0};
}

// The opened key that holds the path (the path itself or a key above it), if any.
std::optional<KeyPath> CoveringGrant(const std::vector<KeyPath>& grants, const KeyPath& path) {
    for (const auto& grant : grants) {
        if (IsAtOrBelow(path, grant)) return grant;
    }
    return std::nullopt;
}

// Runs a transaction of HKLM-shared.db inside one of HKLM.db: when the inner one has used up its
// retries, the outer one must not start it all over again.
template <typename Fn>
void InnerWrite(Db& db, Fn&& fn) {
    try {
        db.Write(fn);
    } catch (const detail::BusyFailure& busy) {
        throw busy.failure;
    }
}

// ---- Opening ----

// Opens or makes the key in one hive. `recheck`: the hive is HKLM.db, whose routing is checked
// again inside the transaction.
int64_t OpenIn(Db& db, const KeyPath& path, bool create, bool wantsWrite, bool* created,
               bool recheck) {
    auto checkRoute = [&] {
        if (recheck && CoveringGrant(db.Grants(), path)) throw Reroute{};
    };
    const auto found = db.Read([&] {
        checkRoute();
        return db.Resolve(path);
    });
    if (found) {
        if (wantsWrite && db.ReadOnly()) Fail(kErrorAccessDenied, "the hive is read-only here");
        if (created != nullptr) *created = false;
        return *found;
    }
    if (!create) Fail(kErrorFileNotFound, "no such key");
    if (db.ReadOnly()) Fail(kErrorAccessDenied, "the hive is read-only here");
    return db.Write([&] {
        checkRoute();
        return db.CreatePath(path, created);
    });
}

std::unique_ptr<Key::Impl> OpenKey(Root root, std::u16string_view text, uint32_t access,
                                   bool create, bool* created) {
    auto impl = std::make_unique<Key::Impl>();
    impl->root = root;
    impl->access = access;
    impl->path = ApplyView(root, ParsePath(text), access);
    const bool wantsWrite = (access & kWriteRights) != 0;
    if (root == Root::kCurrentUser) {
        impl->hive = detail::CurrentUserHive();
        Db db = detail::OpenHive(impl->hive);
        impl->id = OpenIn(db, impl->path, create, wantsWrite, created, false);
        return impl;
    }
    for (;;) {
        try {
            Db machine = detail::OpenHive(MachineHive());
            const auto grant =
                CoveringGrant(machine.Read([&] { return machine.Grants(); }), impl->path);
            if (grant) {
                impl->hive = SharedHive();
                Db shared = detail::OpenHive(impl->hive);
                impl->id = OpenIn(shared, impl->path, create, wantsWrite, created, false);
            } else {
                impl->hive = MachineHive();
                impl->id = OpenIn(machine, impl->path, create, wantsWrite, created, true);
            }
            return impl;
        } catch (const Reroute&) {
        }
    }
}

// ---- Calls on an open key ----

// Runs fn(db) in a transaction of the key's hive once the key is known to still exist.
template <typename Fn>
auto OnKey(const Key::Impl& impl, bool write, Fn&& fn) {
    Db db = detail::OpenHive(impl.hive);
    auto stillThere = [&] {
        // A key of HKLM.db that has been opened to all accounts since moved to HKLM-shared.db.
        if (impl.hive.kind == HiveKind::kMachine && !impl.path.empty() &&
            CoveringGrant(db.Grants(), impl.path)) {
            return false;
        }
        return db.KeyExists(impl.id);
    };
    if (write && db.ReadOnly()) {
        const bool exists = db.Read(stillThere);
        Fail(exists ? kErrorAccessDenied : kErrorKeyDeleted);
    }
    auto body = [&] {
        if (!stillThere()) Fail(kErrorKeyDeleted, "the key was deleted");
        return fn(db);
    };
    return write ? db.Write(body) : db.Read(body);
}

// Root's changes to the values of a key it opened to every account (the opened key itself, not
// what lies below it) go to HKLM.db as well: that copy is root's alone, for settings that other
// accounts' programs must be able to trust (QueryRootValue). Run after the change was made in
// HKLM-shared.db, never inside its transaction (HKLM.db is locked first or alone).
template <typename Fn>
void KeepRootsCopy(const Key::Impl& impl, Fn&& change) {
    if (impl.hive.kind != HiveKind::kShared) return;
    Db machine = detail::OpenHive(MachineHive());
    if (machine.ReadOnly()) return;
    machine.Write([&] {
        for (const auto& grant : machine.Grants()) {
            if (grant.size() != impl.path.size() || !IsAtOrBelow(impl.path, grant)) continue;
            if (const auto id = machine.Resolve(grant)) change(machine, *id);
        }
    });
}

const Key::Impl& Need(const std::unique_ptr<Key::Impl>& impl, uint32_t right) {
    if (!impl) Fail(kErrorInvalidHandle, "the key is not open");
    if ((impl->access & right) != right)
        Fail(kErrorAccessDenied, "the key was not opened for this");
    return *impl;
}

Db::StoredValue Query(const Key::Impl& impl, std::u16string_view name) {
    return OnKey(impl, false, [&](Db& db) {
        auto value = db.GetValue(impl.id, name);
        if (!value) Fail(kErrorFileNotFound, "no such value");
        return std::move(*value);
    });
}

std::vector<uint8_t> Utf16Bytes(std::u16string_view text, bool terminate) {
    std::vector<uint8_t> bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xff));
        bytes.push_back(uint8_t(c >> 8));
    }
    if (terminate) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

std::u16string Utf16Text(const std::vector<uint8_t>& bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(char16_t(bytes[i] | (bytes[i + 1] << 8)));
    }
    return text;
}

// ---- Deleting ----

// Deletes a key of one hive: one without subkeys (DeleteKey) or with everything below (DeleteTree).
// `recheck`: the hive is HKLM.db; returns the opened keys that went with the tree.
std::vector<KeyPath> DeleteIn(Db& db, const KeyPath& path, bool tree, bool recheck) {
    auto checkRoute = [&] {
        if (!recheck) return;
        for (const auto& grant : db.Grants()) {
            // The key lies in an opened subtree (strictly below the opened key): not this hive's.
            if (IsAtOrBelow(path, grant) && path.size() > grant.size()) throw Reroute{};
            // The opened key itself: DeleteKey handles it with HKLM-shared.db.
            if (!tree && path.size() == grant.size() && IsAtOrBelow(path, grant)) throw Reroute{};
        }
    };
    if (db.ReadOnly()) {
        const bool exists = db.Read([&] {
            checkRoute();
            return db.Resolve(path).has_value();
        });
        Fail(exists ? kErrorAccessDenied : kErrorFileNotFound);
    }
    return db.Write([&] {
        checkRoute();
        const auto id = db.Resolve(path);
        if (!id) Fail(kErrorFileNotFound, "no such key");
        if (!tree && db.HasSubKeys(*id)) Fail(kErrorAccessDenied, "the key has subkeys");
        std::vector<KeyPath> gone;
        if (recheck) {
            for (const auto& grant : db.Grants()) {
                if (IsAtOrBelow(grant, path)) {
                    db.RemoveGrant(grant);
                    gone.push_back(grant);
                }
            }
        }
        db.DeleteSubtree(*id, !path.empty());
        return gone;
    });
}

// Root deletes a key it opened to all accounts (DeleteKey): the key in HKLM.db and its values in
// HKLM-shared.db, unless someone made a subkey below it there.
void DeleteOpenedKey(Db& machine, const KeyPath& path) {
    if (machine.ReadOnly()) Fail(kErrorAccessDenied, "the hive is read-only here");
    machine.Write([&] {
        bool stillOpened = false;
        for (const auto& grant : machine.Grants()) {
            if (IsAtOrBelow(path, grant) && path.size() > grant.size()) throw Reroute{};
            if (grant.size() == path.size() && IsAtOrBelow(path, grant)) stillOpened = true;
        }
        if (!stillOpened) throw Reroute{};
        const auto id = machine.Resolve(path);
        if (id && machine.HasSubKeys(*id)) Fail(kErrorAccessDenied, "the key has subkeys");
        Db shared = detail::OpenHive(SharedHive());
        if (!shared.ReadOnly()) {
            InnerWrite(shared, [&] {
                if (const auto sharedId = shared.Resolve(path)) {
                    if (shared.HasSubKeys(*sharedId))
                        Fail(kErrorAccessDenied, "the key has subkeys");
                    shared.DeleteSubtree(*sharedId, true);
                }
            });
        }
        machine.RemoveGrant(path);
        if (id) machine.DeleteSubtree(*id, true);
    });
}

// Best effort: what HKLM-shared.db held below opened keys that were deleted. Once the list in
// HKLM.db no longer names them nobody sees it, and opening such a key again clears it first.
void ForgetOpenedKeys(const std::vector<KeyPath>& gone) {
    if (gone.empty()) return;
    try {
        Db shared = detail::OpenHive(SharedHive());
        if (shared.ReadOnly()) return;
        shared.Write([&] {
            for (const auto& grant : gone) {
                if (const auto id = shared.Resolve(grant)) shared.DeleteSubtree(*id, true);
            }
        });
    } catch (...) {
    }
}

uint32_t Delete(Root root, std::u16string_view text, uint32_t view, bool tree) {
    return Guard([&] {
        const KeyPath path = ApplyView(root, ParsePath(text), view);
        if (path.empty() && !tree) Fail(kErrorAccessDenied, "the root key cannot be deleted");
        if (root == Root::kCurrentUser) {
            Db db = detail::OpenHive(detail::CurrentUserHive());
            DeleteIn(db, path, tree, false);
            return;
        }
        for (;;) {
            try {
                Db machine = detail::OpenHive(MachineHive());
                const auto grants = machine.Read([&] { return machine.Grants(); });
                const auto grant = CoveringGrant(grants, path);
                if (grant && grant->size() < path.size()) {
                    Db shared = detail::OpenHive(SharedHive());
                    DeleteIn(shared, path, tree, false);
                } else if (grant && !tree) {
                    DeleteOpenedKey(machine, path);
                } else {
                    ForgetOpenedKeys(DeleteIn(machine, path, tree, true));
                }
                return;
            } catch (const Reroute&) {
            }
        }
    });
}

// ---- Opening a subtree to every account ----

struct CopiedKey {
    KeyPath below;  // from the opened key
    std::vector<Db::StoredValue> values;
};

void CollectTree(Db& db, int64_t id, const KeyPath& below, std::vector<CopiedKey>& out) {
    out.push_back({below, db.Values(id)});
    for (const auto& child : db.SubKeys(id)) {
        KeyPath next = below;
        next.push_back(child.name);
        CollectTree(db, child.id, next, out);
    }
}

// Clears what HKLM-shared.db holds at `path` from an earlier time (an opened key deleted since),
// keeping the subtrees opened before and still live (`live`) and the keys on the way to them.
void ClearStale(Db& shared, int64_t id, const KeyPath& path, const std::vector<KeyPath>& live,
                bool self) {
    bool onTheWay = false;
    for (const auto& grant : live) {
        if (IsAtOrBelow(path, grant)) return;
        if (IsAtOrBelow(grant, path)) onTheWay = true;
    }
    if (!onTheWay) {
        shared.DeleteSubtree(id, self);
        return;
    }
    shared.DeleteValues(id);
    for (const auto& child : shared.SubKeys(id)) {
        KeyPath next = path;
        next.push_back(child.name);
        ClearStale(shared, child.id, next, live, true);
    }
}

}  // namespace

// ---- Key ----

Key::Key() = default;
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

// A failed open leaves `out` closed, as RegOpenKeyEx leaves no handle.
uint32_t Key::Open(Root root, std::u16string_view path, uint32_t access, Key& out) {
    out.impl_.reset();
    return Guard([&] { out.impl_ = OpenKey(root, path, access, false, nullptr); });
}

uint32_t Key::Create(Root root, std::u16string_view path, uint32_t access, Key& out,
                     bool* created) {
    out.impl_.reset();
    if (created != nullptr) *created = false;
    return Guard([&] { out.impl_ = OpenKey(root, path, access, true, created); });
}

uint32_t Key::QueryValue(std::u16string_view name, Value& out) const {
    return Guard([&] {
        auto value = Query(Need(impl_, kQueryValue), name);
        out.type = ValueType(value.type);
        out.data = std::move(value.data);
    });
}

uint32_t Key::QueryValue(std::u16string_view name, uint32_t* type, uint8_t* buffer,
                         uint32_t* bytes) const {
    if (buffer != nullptr && bytes == nullptr) return kErrorInvalidParameter;
    Db::StoredValue value;
    const uint32_t error = Guard([&] { value = Query(Need(impl_, kQueryValue), name); });
    if (error != kErrorSuccess) return error;
    if (type != nullptr) *type = value.type;
    if (value.data.size() > std::numeric_limits<uint32_t>::max()) return kErrorMoreData;
    const auto size = uint32_t(value.data.size());
    if (bytes == nullptr) return kErrorSuccess;
    const uint32_t room = *bytes;
    *bytes = size;
    if (buffer == nullptr) return kErrorSuccess;
    if (room < size) return kErrorMoreData;
    if (size != 0) std::memcpy(buffer, value.data.data(), size);
    return kErrorSuccess;
}

uint32_t Key::SetValue(std::u16string_view name, ValueType type, std::span<const uint8_t> data) {
    return Guard([&] {
        const Impl& impl = Need(impl_, kSetValue);
        if (name.size() > kMaxValueNameLength) Fail(kErrorInvalidParameter, "value name too long");
        if (data.size() > std::numeric_limits<uint32_t>::max()) Fail(kErrorInvalidParameter);
        OnKey(impl, true,
              [&](Db& db) { db.SetValue(impl.id, name, type, data.data(), data.size()); });
        KeepRootsCopy(impl, [&](Db& machine, int64_t id) {
            machine.SetValue(id, name, type, data.data(), data.size());
        });
    });
}

uint32_t Key::DeleteValue(std::u16string_view name) {
    return Guard([&] {
        const Impl& impl = Need(impl_, kSetValue);
        OnKey(impl, true, [&](Db& db) {
            if (!db.DeleteValue(impl.id, name)) Fail(kErrorFileNotFound, "no such value");
        });
        KeepRootsCopy(impl, [&](Db& machine, int64_t id) { machine.DeleteValue(id, name); });
    });
}

uint32_t Key::SubKeyNames(std::vector<std::u16string>& out) const {
    return Guard([&] {
        const Impl& impl = Need(impl_, kEnumerateSubKeys);
        out = OnKey(impl, false, [&](Db& db) {
            std::vector<std::u16string> names;
            for (auto& key : db.SubKeys(impl.id))
                names.push_back(std::move(key.name));
            return names;
        });
    });
}

uint32_t Key::ValueNames(std::vector<std::u16string>& out) const {
    return Guard([&] {
        const Impl& impl = Need(impl_, kQueryValue);
        out = OnKey(impl, false, [&](Db& db) { return db.ValueNames(impl.id); });
    });
}

uint32_t Key::SetString(std::u16string_view name, std::u16string_view text, ValueType type) {
    const auto bytes = Utf16Bytes(text, true);
    return SetValue(name, type, bytes);
}

uint32_t Key::SetDword(std::u16string_view name, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    return SetValue(name, kDword, bytes);
}

namespace {

std::optional<std::u16string> TextOf(const Value& value) {
    std::u16string text = Utf16Text(value.data);
    if (value.type == kString || value.type == kExpandString) {
        const auto end = text.find(u'\0');
        if (end != std::u16string::npos) text.resize(end);
        return text;
    }
    if (value.type == kMultiString) {
        if (!text.empty() && text.back() == u'\0') text.pop_back();
        return text;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::u16string> Key::GetString(std::u16string_view name) const {
    Value value;
    if (QueryValue(name, value) != kErrorSuccess) return std::nullopt;
    return TextOf(value);
}

std::optional<uint32_t> Key::GetDword(std::u16string_view name) const {
    Value value;
    if (QueryValue(name, value) != kErrorSuccess || value.type != kDword ||
        value.data.size() != 4) {
        return std::nullopt;
    }
    const auto& d = value.data;
    return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
}

// ---- Free functions ----

uint32_t DeleteTree(Root root, std::u16string_view path, uint32_t view) {
    return Delete(root, path, view, true);
}

uint32_t DeleteKey(Root root, std::u16string_view path, uint32_t view) {
    return Delete(root, path, view, false);
}

uint32_t GrantUsersWrite(std::u16string_view hklmPath) {
    return Guard([&] {
        const KeyPath path = ParsePath(hklmPath);
        if (path.empty()) Fail(kErrorInvalidParameter, "the whole of HKLM cannot be opened");
        Db machine = detail::OpenHive(MachineHive());
        if (machine.ReadOnly()) Fail(kErrorAccessDenied, "only root opens keys of HKLM");
        // The write lock of HKLM.db is held throughout, so nothing changes the subtree while it
        // moves; HKLM-shared.db is locked only inside it (never the other way round).
        machine.Write([&] {
            const auto grants = machine.Grants();
            if (CoveringGrant(grants, path)) return;
            std::vector<KeyPath> below;
            for (const auto& grant : grants) {
                if (IsAtOrBelow(grant, path)) below.push_back(grant);
            }
            const int64_t id = machine.CreatePath(path, nullptr);
            std::vector<CopiedKey> tree;
            CollectTree(machine, id, {}, tree);
            Db shared = detail::OpenHive(SharedHive(), true);
            if (shared.ReadOnly()) Fail(kErrorAccessDenied, "HKLM-shared.db is read-only here");
            InnerWrite(shared, [&] {
                const int64_t top = shared.CreatePath(path, nullptr);
                ClearStale(shared, top, path, below, false);
                for (const auto& key : tree) {
                    KeyPath full = path;
                    full.insert(full.end(), key.below.begin(), key.below.end());
                    const int64_t target = shared.CreatePath(full, nullptr);
                    for (const auto& value : key.values) {
                        shared.SetValue(target, value.name, value.type, value.data.data(),
                                        value.data.size());
                    }
                }
            });
            // HKLM.db keeps the key itself (its parent lists it), root's copy of its own values
            // (see KeepRootsCopy) and the list of opened keys.
            machine.DeleteSubtree(id, false);
            for (const auto& value : tree.front().values) {
                machine.SetValue(id, value.name, value.type, value.data.data(), value.data.size());
            }
            for (const auto& grant : below)
                machine.RemoveGrant(grant);
            machine.AddGrant(path);
        });
    });
}

std::optional<std::u16string> QueryRootString(std::u16string_view hklmPath,
                                              std::u16string_view name) {
    std::optional<std::u16string> text;
    const uint32_t error = Guard([&] {
        Db machine = detail::OpenHive(MachineHive());
        const KeyPath path = ApplyView(Root::kLocalMachine, ParsePath(hklmPath), 0);
        machine.Read([&] {
            const auto id = machine.Resolve(path);
            if (!id) return;
            if (auto stored = machine.GetValue(*id, name)) {
                text = TextOf(Value{ValueType(stored->type), std::move(stored->data)});
            }
        });
    });
    return error == kErrorSuccess ? text : std::nullopt;
}

}  // namespace tarvos::platform::registry
