#pragma once

#include <cstdint>
#include <string>

namespace korvane {

// Assign protocol: Assign on the target asks the source to copy itself into it.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    void Assign(const TPersistent& source) { source.AssignTo(*this); }

protected:
    TPersistent() = default;
    TPersistent(const TPersistent&) = default;
    TPersistent& operator=(const TPersistent&) = default;
    virtual void AssignTo(TPersistent& dest) const;
    friend class TFileItem;
};

// One file: relative name (backslashes between folders), CRC-32 and size.
class TFileItem : public TPersistent {
public:
    TFileItem() = default;
    std::string FileName;
    uint32_t Checksum = 0;
    int64_t Size = 0;

protected:
    void AssignTo(TPersistent& dest) const override;
};

} // namespace korvane
