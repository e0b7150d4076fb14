#pragma once

#include "model/FileItem.h"

#include <memory>

namespace korvane {

// One project entry. The inherited fields describe the archive (name = original's name +
// ".lzma", archive CRC-32, archive size or -1); Original is the entry's own copy of the
// original file's item.
class TPatchItem : public TFileItem {
public:
    explicit TPatchItem(const TFileItem& from);
    TFileItem& Original() { return *FOriginal; }
    const TFileItem& Original() const { return *FOriginal; }

protected:
    void AssignTo(TPersistent& dest) const override;

private:
    std::unique_ptr<TFileItem> FOriginal;
};

} // namespace korvane
