#pragma once

#include "model/FileItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Chained hash table from key texts to objects. It owns its entries and key texts, never
// the objects: only FreeAll destroys them.
class tHashTable {
public:
    explicit tHashTable(int initialBuckets);
    ~tHashTable();
    tHashTable(const tHashTable&) = delete;
    tHashTable& operator=(const tHashTable&) = delete;

    struct Entry {
        std::string Key;
        uint32_t Hash;
        TPersistent* Object;
        Entry* Next;
    };

    bool Exists(std::string_view key) const;
    TPersistent* Get(std::string_view key) const;
    // False when an equal key existed: its object is replaced (and not destroyed), its key
    // text kept. True when a new entry was made.
    bool Put(std::string_view key, TPersistent* object);
    TPersistent* Remove(std::string_view key);
    int Count() const { return FCount; }
    void FreeAll();
    // Exchanges the whole content with other. Iterators of both tables become invalid.
    void Swap(tHashTable& other) noexcept;

    int BucketCount() const { return static_cast<int>(FBuckets.size()); }
    uint32_t ModCount() const { return FModCount; }
    const std::vector<Entry*>& Buckets() const { return FBuckets; }

private:
    friend class tHashTableIterator;
    Entry* Find(std::string_view key, uint32_t hash) const;
    void Grow();

    std::vector<Entry*> FBuckets;
    int FThreshold = 0;
    int FCount = 0;
    uint32_t FModCount = 0;
};

class tMapIterator {
public:
    virtual ~tMapIterator() = default;
};

// Position: on an entry, at the end, or just removed (resting on the entry that followed).
class tHashTableIterator : public tMapIterator {
public:
    explicit tHashTableIterator(tHashTable& table);

    TPersistent* CurrentObject() const;
    const std::string& CurrentKey() const;
    void Next();
    void RemoveCurrent();

private:
    void CheckValid() const; // raises Exception("Iterator no longer valid")
    void SeekFrom(int bucket, tHashTable::Entry* entry);

    tHashTable& FTable;
    uint32_t FModCount;
    int FBucket = 0;
    tHashTable::Entry* FEntry = nullptr; // null at the end
    bool FJustRemoved = false;
};

template <class T> class tStrHashIterator : public tHashTableIterator {
public:
    using tHashTableIterator::tHashTableIterator;
    T* CurrentObject() const { return static_cast<T*>(tHashTableIterator::CurrentObject()); }
};

// Item map: relative names to items of class T (TFileItem or TPatchItem).
template <class T> class tStringHash {
public:
    explicit tStringHash(int initialBuckets) : FTable(initialBuckets) {}

    std::unique_ptr<tStrHashIterator<T>> GetIterator() {
        return std::make_unique<tStrHashIterator<T>>(FTable);
    }
    bool Exists(std::string_view key) const { return FTable.Exists(key); }
    T* Get(std::string_view key) const { return static_cast<T*>(FTable.Get(key)); }
    bool Put(std::string_view key, T* object) { return FTable.Put(key, object); }
    T* Remove(std::string_view key) { return static_cast<T*>(FTable.Remove(key)); }
    int Count() const { return FTable.Count(); }
    void FreeAll() { FTable.FreeAll(); }

    // Read-only walk in iteration order, for code that must not change the map.
    template <class F> void ForEach(F&& f) const {
        for (auto* head : FTable.Buckets())
            for (auto* e = head; e; e = e->Next)
                f(e->Key, *static_cast<const T*>(e->Object));
    }

    tHashTable& Table() { return FTable; }
    const tHashTable& Table() const { return FTable; }

private:
    tHashTable FTable;
};

// Owning handle: FreeAll right before the map goes, as every map of the program needs.
template <class T> struct FreeAllDeleter {
    void operator()(tStringHash<T>* map) const {
        map->FreeAll();
        delete map;
    }
};
template <class T> using ItemMapPtr = std::unique_ptr<tStringHash<T>, FreeAllDeleter<T>>;
template <class T> ItemMapPtr<T> NewItemMap() {
    return ItemMapPtr<T>(new tStringHash<T>(10));
}

} // namespace korvane
