#pragma once
// Named single-instance markers: a named mutex that one process at a time holds. A holder that dies
// gives its markers up (they are abandoned, as a Windows mutex is). Names are scoped by machine
// root and by session, unless they start with "Global\".

#include <memory>
#include <string>

namespace tarvos::platform {

class InstanceMarker {
public:
    // Takes the marker if nobody holds it; otherwise the object holds nothing and AlreadyHeld()
    // is true.
    explicit InstanceMarker(const std::u16string& name);
    ~InstanceMarker();
    InstanceMarker(const InstanceMarker&) = delete;
    InstanceMarker& operator=(const InstanceMarker&) = delete;

    bool AlreadyHeld() const { return !held_; }
    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// True when some process holds the marker (without taking it).
bool IsMarkerHeld(const std::u16string& name);

}  // namespace tarvos::platform
