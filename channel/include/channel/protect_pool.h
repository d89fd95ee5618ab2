#pragma once
// A pool of reference-counted elements looked up by key, shared between threads.
//
// The channel's object model names a counted list element (CProtectPoolElemet, a list node with a
// reference count under its own lock) and a pool of them (CProtectPool, a list head under a lock).
// Here the reference count is std::shared_ptr's: a lookup hands out another shared_ptr (it "adds
// a reference" under the pool's lock), and the element is destroyed by whoever drops the last one,
// as with the counted original. The list is a vector of shared_ptrs under a std::mutex; removing
// an element from the pool drops only the pool's reference.

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tarvos::channel {

// Base of every pool element; an element type T also provides `using KeyType` and
// `KeyType Key() const`, compared with ==.
class CProtectPoolElemet {
public:
    virtual ~CProtectPoolElemet() = default;

protected:
    CProtectPoolElemet() = default;
    CProtectPoolElemet(const CProtectPoolElemet&) = default;
    CProtectPoolElemet& operator=(const CProtectPoolElemet&) = default;
};

template <typename T>
class CProtectPool {
public:
    using Key = typename T::KeyType;

    CProtectPool() = default;
    CProtectPool(const CProtectPool&) = delete;
    CProtectPool& operator=(const CProtectPool&) = delete;

    // The element with that key (one more reference), or null.
    std::shared_ptr<T> Find(const Key& key) const {
        const std::lock_guard lock(mutex_);
        const auto it = FindLocked(key);
        return it != elements_.end() ? *it : nullptr;
    }

    // Adds the element unless one with its key is there; returns the one in the pool.
    std::shared_ptr<T> Add(std::shared_ptr<T> element) {
        const std::lock_guard lock(mutex_);
        const auto it = FindLocked(element->Key());
        if (it != elements_.end()) return *it;
        elements_.insert(elements_.begin(), element);
        return element;
    }

    // The element with that key, made by make() and added when there is none.
    template <typename Make>
    std::shared_ptr<T> FindOrAdd(const Key& key, Make&& make) {
        const std::lock_guard lock(mutex_);
        const auto it = FindLocked(key);
        if (it != elements_.end()) return *it;
        std::shared_ptr<T> element = std::forward<Make>(make)();
        if (element) elements_.insert(elements_.begin(), element);
        return element;
    }

    // Takes the element out of the pool and hands over the pool's reference; null when absent.
    std::shared_ptr<T> Remove(const Key& key) {
        const std::lock_guard lock(mutex_);
        const auto it = FindLocked(key);
        if (it == elements_.end()) return nullptr;
        std::shared_ptr<T> element = std::move(*it);
        elements_.erase(it);
        return element;
    }

    size_t Size() const {
        const std::lock_guard lock(mutex_);
        return elements_.size();
    }

    // Drops the pool's reference to every element (outside the lock, so an element's destructor
    // may use the pool).
    void Clear() {
        std::vector<std::shared_ptr<T>> dropped;
        {
            const std::lock_guard lock(mutex_);
            dropped.swap(elements_);
        }
    }

    ~CProtectPool() { Clear(); }

private:
    auto FindLocked(const Key& key) const {
        return std::find_if(
            elements_.begin(), elements_.end(),
            [&](const std::shared_ptr<T>& element) { return element->Key() == key; });
    }
    auto FindLocked(const Key& key) {
        return std::find_if(
            elements_.begin(), elements_.end(),
            [&](const std::shared_ptr<T>& element) { return element->Key() == key; });
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<T>> elements_;
};

}  // namespace tarvos::channel
