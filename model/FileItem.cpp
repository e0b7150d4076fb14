/*
 * Copies a file item's name, checksum and size into another file item; any other destination, and
 * the base class, copy nothing.
 */
#include "model/FileItem.h"

namespace korvane {

void TPersistent::AssignTo(TPersistent&) const {}

void TFileItem::AssignTo(TPersistent& dest) const {
    if (auto* item = dynamic_cast<TFileItem*>(&dest)) {
        item->FileName = FileName;
        item->Checksum = Checksum;
        item->Size = Size;
    }
}

} // namespace korvane
