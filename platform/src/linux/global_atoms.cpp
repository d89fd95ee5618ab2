/*
 * Keeps session-wide atoms: case-insensitive names mapped to numbers from kFirstStringAtom to
 * 0xFFFF, each with a reference count, in a text file shared by the session's processes. Every
 * call builds an AtomTable, which opens the file and locks it exclusively with flock, reads it
 * into entries, lets the call change them, and rewrites the whole file with Write; the lock lasts
 * as long as the table's descriptor. Names of the form "#<decimal>" are integer atoms and never
 * reach the file. Failures set LastError and return 0, except in GlobalDeleteAtom, which returns
 * the atom.
 */
#include "platform/global_atoms.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <functional>
#include <new>
#include <sstream>
#include <vector>

#include "named_object_folders.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

// One line of the table; count is how many adds have not yet been matched by deletes.
struct Entry {
    Atom atom = 0;
    uint32_t count = 0;
    std::u16string name;
};

// The session's table, locked while it is open.
class AtomTable {
public:
    AtomTable() {
        const auto location = detail::LocateNamedObject(u"atoms", ".atoms", "atom table");
        const UniqueFd folder = detail::OpenScopeFolder(location, true);
        file_ = UniqueFd(::openat(folder.get(), location.fileName.c_str(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file_.valid()) ThrowErrno(errno, "open", location.fileName);
        if (!detail::IsTrustedObjectFile(location, file_.get())) {
            throw SystemError(kErrorAccessDenied, "atom table of another account");
        }
        // The exclusive lock is taken before Read, so no other process can change the file between
        // this read and the later Write.
        while (::flock(file_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) ThrowErrno(errno, "flock", location.fileName);
        }
        Read();
    }

    std::vector<Entry>& entries() { return entries_; }

    Entry* Find(std::u16string_view name) {
        for (Entry& entry : entries_) {
            if (EqualsIgnoringCase(entry.name, name)) return &entry;
        }
        return nullptr;
    }
    Entry* Find(Atom atom) {
        for (Entry& entry : entries_) {
            if (entry.atom == atom) return &entry;
        }
        return nullptr;
    }

    // Replaces the file's contents with one "atom count name" line per entry; after a short write,
    // pwrite resumes until every byte is out.
    void Write() {
        std::string text;
        for (const Entry& entry : entries_) {
            text += std::to_string(entry.atom) + ' ' + std::to_string(entry.count) + ' ' +
                    WideToUtf8(entry.name) + '\n';
        }
        if (::ftruncate(file_.get(), 0) != 0) ThrowErrno(errno, "truncate", "atom table");
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n =
                ::pwrite(file_.get(), text.data() + done, text.size() - done, off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ThrowErrno(errno, "write", "atom table");
            done += size_t(n);
        }
    }

private:
    void Read() {
        std::string contents;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(file_.get(), buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ThrowErrno(errno, "read", "atom table");
            if (n == 0) break;
            contents.append(buffer, size_t(n));
            at += n;
        }
        std::istringstream lines(contents);
        for (std::string line; std::getline(lines, line);) {
            // A line that is not "atom count name" (a torn or foreign write) is dropped.
            const auto first = line.find(' ');
            // The name is everything after the second space, so it may itself hold spaces: "<atom>
            // 2 a b" gives count 2 and the name "a b".
            const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
            if (second == std::string::npos) continue;
            unsigned atom = 0;
            uint32_t count = 0;
            if (std::from_chars(line.data(), line.data() + first, atom).ec != std::errc{} ||
                std::from_chars(line.data() + first + 1, line.data() + second, count).ec !=
                    std::errc{} ||
                atom < kFirstStringAtom || atom > 0xFFFF || count == 0) {
                continue;
            }
            Entry entry{Atom(atom), count, Utf8ToWide(line.substr(second + 1))};
            // When a number repeats, or a name matches another apart from case, only the first
            // line is kept.
            if (entry.name.empty() || Find(entry.atom) || Find(entry.name)) continue;
            entries_.push_back(std::move(entry));
        }
    }

    UniqueFd file_;
    std::vector<Entry> entries_;
};

// "#<decimal>" below kFirstStringAtom: that number (0 is no atom). nullopt for a string name.
std::optional<Atom> IntegerAtom(std::u16string_view name) {
    // A lone "#" or any non-digit makes the name a string name. "#12" gives 12 and "#x1" gives
    // nullopt. "#70000" gives 0 as soon as the running value reaches kFirstStringAtom, which also
    // keeps value from overflowing.
    if (name.size() < 2 || name[0] != u'#') return std::nullopt;
    unsigned value = 0;
    for (const char16_t c : name.substr(1)) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + unsigned(c - u'0');
        if (value >= kFirstStringAtom) return Atom(0);
    }
    return Atom(value);
}

bool NameIsValid(std::u16string_view name) {
    if (name.empty() || name.size() > kMaximumAtomName) return false;
    // One atom, one line of the table.
    return name.find_first_of(u"\r\n") == std::u16string_view::npos;
}

// Runs a table operation; a failure of the system sets LastError and gives `failed`.
Atom Guarded(Atom failed, const std::function<Atom()>& work) {
    try {
        return work();
    } catch (const SystemError& error) {
        SetLastError(error.code());
    } catch (const std::bad_alloc&) {
        SetLastError(kErrorNotEnoughMemory);
    }
    return failed;
}

Atom Fail(uint32_t code, Atom result = 0) {
    SetLastError(code);
    return result;
}

}  // namespace

Atom GlobalAddAtom(std::u16string_view name) {
    if (const auto integer = IntegerAtom(name)) {
        // An integer atom needs no table; "#0" is refused.
        return *integer != 0 ? *integer : Fail(kErrorInvalidParameter);
    }
    if (!NameIsValid(name)) return Fail(kErrorInvalidParameter);
    return Guarded(0, [&] {
        AtomTable table;
        if (Entry* entry = table.Find(name)) {
            ++entry->count;
            table.Write();
            return entry->atom;
        }
        // The lowest free number, so numbers come back when atoms go.
        uint32_t atom = kFirstStringAtom;
        while (atom <= 0xFFFF && table.Find(Atom(atom)))
            ++atom;
        // Every number up to 0xFFFF is in use, so the table is full.
        if (atom > 0xFFFF) return Fail(kErrorNotEnoughMemory);
        table.entries().push_back({Atom(atom), 1, std::u16string(name)});
        table.Write();
        return Atom(atom);
    });
}

Atom GlobalFindAtom(std::u16string_view name) {
    if (const auto integer = IntegerAtom(name)) {
        return *integer != 0 ? *integer : Fail(kErrorInvalidParameter);
    }
    if (!NameIsValid(name)) return Fail(kErrorInvalidParameter);
    return Guarded(0, [&] {
        AtomTable table;
        const Entry* entry = table.Find(name);
        return entry != nullptr ? entry->atom : Fail(kErrorFileNotFound);
    });
}

Atom GlobalDeleteAtom(Atom atom) {
    // Integer atoms are not counted, so deleting one does nothing and returns 0.
    if (atom < kFirstStringAtom) return 0;
    // On failure the atom itself comes back, as it does for an unknown atom below.
    return Guarded(atom, [&] {
        AtomTable table;
        Entry* entry = table.Find(atom);
        if (entry == nullptr) return Fail(kErrorInvalidHandle, atom);
        // The entry is removed when its count reaches zero, which frees its number for the next
        // new name.
        if (--entry->count == 0) {
            std::erase_if(table.entries(), [&](const Entry& e) { return e.atom == atom; });
        }
        table.Write();
        return Atom(0);
    });
}

std::optional<std::u16string> GlobalGetAtomName(Atom atom) {
    if (atom == 0) {
        SetLastError(kErrorInvalidParameter);
        return std::nullopt;
    }
    // An integer atom's name is rebuilt as "#" followed by its decimal value, so 12 gives "#12".
    if (atom < kFirstStringAtom) return u"#" + Utf8ToWide(std::to_string(atom));
    std::optional<std::u16string> name;
    // Guarded's result is not used: name stays empty on any failure, whose code is already in
    // LastError.
    Guarded(0, [&] {
        AtomTable table;
        if (const Entry* entry = table.Find(atom)) {
            name = entry->name;
        } else {
            SetLastError(kErrorInvalidHandle);
        }
        return Atom(0);
    });
    return name;
}

}  // namespace tarvos::platform
