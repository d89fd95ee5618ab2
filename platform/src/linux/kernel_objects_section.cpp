// Sections: the object file's record is followed by the section's memory, so a view maps the whole
// file and starts after the record. Views are guarded mappings (guarded_mapping.h): a peer that
// cuts the file short does not end this process.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "guarded_mapping.h"
#include "kernel_objects_store.h"
#include "platform/kernel_objects.h"
#include "platform/win_error.h"

namespace tarvos::platform {

using kernel_objects::kRecordSize;
using kernel_objects::ObjectRecord;
using kernel_objects::RecordOf;

namespace {

// The section's size as its record gives it, checked against the file a peer may have cut short.
size_t CheckedSize(const ObjectHandle& handle) {
    const uint64_t size = RecordOf(handle).sectionSize;
    struct stat st {};
    if (::fstat(handle.file(), &st) != 0) ThrowErrno(errno, "open", "section");
    if (size == 0 || uint64_t(st.st_size) < kRecordSize ||
        uint64_t(st.st_size) - kRecordSize < size) {
        throw SystemError(kErrorInvalidHandle, "section file does not hold its size");
    }
    return size_t(size);
}

}  // namespace

Section Section::Create(const std::u16string& name, size_t size, ObjectSecurity security) {
    if (size == 0 || size > std::numeric_limits<size_t>::max() / 2) {
        throw SystemError(kErrorInvalidParameter, "section size");
    }
    ObjectHandle handle = kernel_objects::CreateOrOpenObject(
        name, ObjectKind::kSection, security, kRecordSize + size, [&](ObjectRecord& record) {
            record.kind = uint32_t(ObjectKind::kSection);
            record.sectionSize = size;
        });
    const size_t actual = CheckedSize(handle);
    return Section(std::move(handle), actual);
}

Section Section::Open(const std::u16string& name) {
    ObjectHandle handle = kernel_objects::OpenObject(name, ObjectKind::kSection);
    const size_t actual = CheckedSize(handle);
    return Section(std::move(handle), actual);
}

SectionView Section::Map() const {
    const size_t mappingSize = kRecordSize + size_;
    // A view outlives its section's handle, and the guard repairs a cut file through a descriptor.
    UniqueFd file(::fcntl(handle_.file(), F_DUPFD_CLOEXEC, 0));
    if (!file.valid()) ThrowErrno(errno, "map", "section");
    void* mapping = kernel_objects::MapGuarded(file.get(), mappingSize, "section");
    return SectionView(std::move(file), mapping, mappingSize,
                       static_cast<std::byte*>(mapping) + kRecordSize, size_);
}

SectionView::~SectionView() {
    Unmap();
}

SectionView::SectionView(SectionView&& other) noexcept
    : file_(std::move(other.file_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingSize_(std::exchange(other.mappingSize_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SectionView& SectionView::operator=(SectionView&& other) noexcept {
    if (this != &other) {
        Unmap();
        file_ = std::move(other.file_);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingSize_ = std::exchange(other.mappingSize_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SectionView::Unmap() noexcept {
    if (mapping_ != nullptr) kernel_objects::UnmapGuarded(mapping_, mappingSize_);
    file_.Reset();
    mapping_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tarvos::platform
