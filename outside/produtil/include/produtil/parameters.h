#pragma once
// The file-list parameter of a program: the path of a list file (optionally in quotation marks)
// that another program wrote. A list file is UTF-16LE text without byte-order mark, one path a
// line, each line ended by a line feed.
//
// InitCmdLineEx reads the list and checks every path: it must be a full path (a drive path or a
// host path, at most 259 characters, no control characters) to an existing file or folder. The
// paths that pass are the checked files. The list is refused (0) when the file cannot be read, is
// not such a list or holds no path, or when any path fails its check; the paths that passed are
// still reported then.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "produtil/export.h"

class PRODUTIL_API CParameters {
public:
    // refuseSystemItems: a drive root, a system or program folder, the product's own folders or a
    //                    profile folder itself fails its check (moving such an item away would
    //                    break the machine).
    // filesOnly:         a folder fails its check.
    // consumeListFile:   the list file is deleted once it has been read as a list (the started
    //                    program owns it).
    CParameters(bool refuseSystemItems, bool filesOnly, bool consumeListFile);

    // 1 when the list was accepted, 0 when it was refused.
    int InitCmdLineEx(std::u16string_view parameter);
    size_t GetCheckedFileCount() const { return files_.size(); }
    // A checked path as the list wrote it; empty past the end.
    std::u16string operator[](size_t index) const;

private:
    bool refuseSystemItems_;
    bool filesOnly_;
    bool consumeListFile_;
    std::vector<std::u16string> files_;
};
