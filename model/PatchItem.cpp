#include "model/PatchItem.h"

namespace korvane {

TPatchItem::TPatchItem(const TFileItem& from) : FOriginal(std::make_unique<TFileItem>()) {
    FOriginal->Assign(from);
}

// Copies only the original's description; the target keeps its archive fields.
void TPatchItem::AssignTo(TPersistent& dest) const {
    if (auto* item = dynamic_cast<TPatchItem*>(&dest))
        item->Original().Assign(*FOriginal);
}

} // namespace korvane
