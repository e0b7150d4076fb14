/*
 * Maps keys to TPersistent pointers in separately chained buckets, each new entry pushed at the
 * head of its chain. Lookups hash with KeyHash and compare the stored hash before KeysEqual. Put
 * grows the table to 2n+1 buckets once the count exceeds about three quarters of the bucket count.
 * Every structural change bumps FModCount; iterators copy it and check it on each call, so any
 * change except an iterator's own RemoveCurrent makes them throw. The destructor and Remove
 * release entries but not objects, while FreeAll deletes both.
 */
#include "model/hashtable.h"

#include "model/Exception.h"
#include "model/comparable.h"

#include <algorithm>
#include <utility>

namespace korvane {

namespace {

// round(0.75 * buckets) with halves to even, in integers.
int ThresholdFor(size_t buckets) {
    // With 10 buckets, 30/4 is 7 rest 2 and q is odd, giving 8; with 6 buckets, 18/4 is 4 rest 2
    // and q is even, so 4.5 rounds to 4.
    const size_t triple = 3 * buckets;
    size_t q = triple / 4;
    const size_t r = triple % 4;
    if (r > 2 || (r == 2 && (q & 1) != 0))
        ++q;
    return static_cast<int>(q);
}

// |h| of the hash read as a signed 32-bit number, taken as unsigned (2^31 for INT32_MIN).
size_t BucketOf(uint32_t hash, size_t buckets) {
    // 0xFFFFFFFF reads as -1, so its magnitude is 1; 0x80000000 stays 2^31.
    const uint32_t magnitude = (hash & 0x80000000u) ? 0u - hash : hash;
    return magnitude % buckets;
}

// Entries are linked through raw pointers (the chains are public to ForEach); each one is
// owned by exactly one chain and released through this helper.
void DestroyEntry(tHashTable::Entry* entry) {
    // The unique_ptr deletes the entry as it leaves scope; the entry's Object is not deleted.
    std::unique_ptr<tHashTable::Entry> owner(entry);
}

} // namespace

// A count of zero or less still gives one bucket, whose threshold is ThresholdFor(1) = 1.
tHashTable::tHashTable(int initialBuckets)
    : FBuckets(static_cast<size_t>(initialBuckets > 0 ? initialBuckets : 1), nullptr),
      FThreshold(ThresholdFor(FBuckets.size())) {}

tHashTable::~tHashTable() {
    for (auto*& head : FBuckets) {
        while (head) {
            Entry* next = head->Next;
            DestroyEntry(head);
            head = next;
        }
    }
}

tHashTable::Entry* tHashTable::Find(std::string_view key, uint32_t hash) const {
    for (Entry* e = FBuckets[BucketOf(hash, FBuckets.size())]; e; e = e->Next)
        if (e->Hash == hash && KeysEqual(e->Key, key))
            return e;
    return nullptr;
}

bool tHashTable::Exists(std::string_view key) const {
    return Find(key, KeyHash(key)) != nullptr;
}

TPersistent* tHashTable::Get(std::string_view key) const {
    const Entry* e = Find(key, KeyHash(key));
    return e ? e->Object : nullptr;
}

bool tHashTable::Put(std::string_view key, TPersistent* object) {
    const uint32_t hash = KeyHash(key);
    // Replacing the object of an existing key is not a structural change, so FModCount stays and
    // iterators remain valid; false means no entry was added.
    if (Entry* e = Find(key, hash)) {
        e->Object = object;
        return false;
    }
    ++FModCount;
    // The check comes before the insert: with 10 buckets (threshold 8) a ninth entry still goes
    // in, and the next Put sees 9 > 8 and grows to 21 buckets with threshold 16.
    if (FCount > FThreshold)
        Grow();
    auto entry = std::make_unique<Entry>(Entry{std::string(key), hash, object, nullptr});
    Entry*& head = FBuckets[BucketOf(hash, FBuckets.size())];
    entry->Next = head;
    head = entry.release();
    ++FCount;
    return true;
}

TPersistent* tHashTable::Remove(std::string_view key) {
    const uint32_t hash = KeyHash(key);
    // Walking the address of each link lets a chain head and an inner entry be unlinked the same
    // way.
    for (Entry** link = &FBuckets[BucketOf(hash, FBuckets.size())]; *link; link = &(*link)->Next) {
        Entry* e = *link;
        if (e->Hash == hash && KeysEqual(e->Key, key)) {
            TPersistent* object = e->Object;
            *link = e->Next;
            DestroyEntry(e);
            --FCount;
            ++FModCount;
            return object;
        }
    }
    // nullptr is also what a present key whose object is null gives.
    return nullptr;
}

void tHashTable::FreeAll() {
    for (auto*& head : FBuckets) {
        while (head) {
            Entry* next = head->Next;
            // Owning the object first makes it die together with its entry; the bucket count is
            // kept.
            std::unique_ptr<TPersistent> object(head->Object);
            DestroyEntry(head);
            head = next;
        }
    }
    FCount = 0;
    ++FModCount;
}

void tHashTable::Swap(tHashTable& other) noexcept {
    std::swap(FBuckets, other.FBuckets);
    std::swap(FThreshold, other.FThreshold);
    std::swap(FCount, other.FCount);
    // Both counts jump past either old value, so iterators over either table fail their next
    // check.
    FModCount = other.FModCount = std::max(FModCount, other.FModCount) + 1;
}

void tHashTable::Grow() {
    // Entries move with their stored Hash, so no key is hashed again; each moved chain comes out
    // reversed.
    std::vector<Entry*> buckets(2 * FBuckets.size() + 1, nullptr);
    for (Entry* head : FBuckets) {
        for (Entry* e = head; e;) {
            Entry* next = e->Next;
            Entry*& newHead = buckets[BucketOf(e->Hash, buckets.size())];
            e->Next = newHead;
            newHead = e;
            e = next;
        }
    }
    FBuckets = std::move(buckets);
    FThreshold = ThresholdFor(FBuckets.size());
    ++FModCount;
}

tHashTableIterator::tHashTableIterator(tHashTable& table)
    : FTable(table), FModCount(table.FModCount) {
    SeekFrom(0, nullptr);
}

// Rests on entry when given, else on the head of the first non-empty bucket from bucket on.
void tHashTableIterator::SeekFrom(int bucket, tHashTable::Entry* entry) {
    const int buckets = FTable.BucketCount();
    FBucket = bucket;
    FEntry = entry;
    while (!FEntry && FBucket < buckets) {
        FEntry = FTable.FBuckets[static_cast<size_t>(FBucket)];
        if (!FEntry)
            ++FBucket;
    }
}

void tHashTableIterator::CheckValid() const {
    if (FModCount != FTable.FModCount)
        throw Exception("Iterator no longer valid");
}

TPersistent* tHashTableIterator::CurrentObject() const {
    CheckValid();
    return (FEntry && !FJustRemoved) ? FEntry->Object : nullptr;
}

const std::string& tHashTableIterator::CurrentKey() const {
    static const std::string none;
    CheckValid();
    return (FEntry && !FJustRemoved) ? FEntry->Key : none;
}

void tHashTableIterator::Next() {
    CheckValid();
    // After RemoveCurrent the iterator already rests on the successor, so this Next only makes
    // that entry current.
    if (FJustRemoved) {
        FJustRemoved = false;
        return;
    }
    if (FEntry)
        SeekFrom(FEntry->Next ? FBucket : FBucket + 1, FEntry->Next);
}

void tHashTableIterator::RemoveCurrent() {
    CheckValid();
    if (!FEntry || FJustRemoved)
        return;
    tHashTable::Entry* removed = FEntry;
    const int bucket = FBucket;
    // The iterator must advance before the entry is destroyed, because the successor is read from
    // removed->Next.
    SeekFrom(removed->Next ? bucket : bucket + 1, removed->Next);
    tHashTable::Entry** link = &FTable.FBuckets[static_cast<size_t>(bucket)];
    while (*link != removed)
        link = &(*link)->Next;
    *link = removed->Next;
    DestroyEntry(removed);
    --FTable.FCount;
    // Taking the table's new count keeps this iterator valid while every other iterator over the
    // table fails.
    FModCount = ++FTable.FModCount;
    FJustRemoved = true;
}

} // namespace korvane
