/*
 * Exercises the string-keyed item map: how keys fold, when the table grows, which bucket a key
 * lands in, the order of iteration, when iterators go stale, and who owns stored objects. It also
 * checks how a patch item copies its original file item. Each test creates its objects through
 * Items, so the unique_ptrs there own them and the map holds raw pointers. FreeAll, reached
 * through the handle NewItemMap returns, is the path here that destroys stored objects. Iteration
 * runs through GetIterator: CurrentObject returns null at the end, Next advances, and
 * RemoveCurrent is the one change that leaves that same iterator usable.
 */
#include "model/hashtable.h"
#include "model/Exception.h"
#include "model/PatchItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// Owns the objects a test puts into a map, since the map never frees them outside FreeAll.
struct Items {
    // Each test declares Items before its map, so the objects are destroyed after the map that
    // points at them.
    std::vector<std::unique_ptr<TFileItem>> all;
    // The returned pointer stays valid until this Items is destroyed, because growing the vector
    // moves the unique_ptrs and not the objects they own.
    TFileItem* New(const std::string& name = {}) {
        all.push_back(std::make_unique<TFileItem>());
        all.back()->FileName = name;
        return all.back().get();
    }
};

// Collects keys in visiting order. The loop stops when CurrentObject returns null, which on an
// empty map happens at once.
std::vector<std::string> IterationOrder(tStringHash<TFileItem>& map) {
    std::vector<std::string> keys;
    for (auto it = map.GetIterator(); it->CurrentObject(); it->Next())
        keys.push_back(it->CurrentKey());
    return keys;
}

} // namespace

// Put returns true for a new key and false when it replaced the object of an existing one. From
// `same`, the test then derives the expected Count, which object each spelling finds, and the
// return value of the second Put.
TEST(ItemMap, KeysFoldAsciiLettersOnly) {
    struct Case {
        std::string first, second;
        bool same;
    };
    const Case cases[] = {
        {"Data\\A.dat", "data\\a.DAT", true},
        {"\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", false}, // É vs é
        {"a.dat", "a.dat ", false},
        {"[x]", "{x}", false}, // '[' + 32 == '{': only letters fold
    };
    for (const auto& c : cases) {
        Items items;
        tStringHash<TFileItem> map(10);
        TFileItem* first = items.New();
        TFileItem* second = items.New();
        EXPECT_TRUE(map.Put(c.first, first));
        // For keys that fold together, the second Put reports a replacement, and Get of the first
        // spelling then finds the second object.
        EXPECT_EQ(map.Put(c.second, second), !c.same) << c.second;
        EXPECT_EQ(map.Count(), c.same ? 1 : 2);
        EXPECT_EQ(map.Get(c.first), c.same ? second : first);
        EXPECT_EQ(map.Get(c.second), second);
        // With one entry, a fresh iterator sits on it, and its key is the spelling from the first
        // Put, not from the replacing one.
        auto it = map.GetIterator();
        if (c.same) {
            EXPECT_EQ(it->CurrentKey(), c.first) << "the first spelling stays";
        }
    }
}

// A missing key gives null from Remove and Get and leaves Count alone. Removing a present key
// under another letter case hands back the pointer and leaves the object alive for the caller.
TEST(ItemMap, RemoveAndGetOfMissingKeys) {
    Items items;
    tStringHash<TFileItem> map(10);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.GetIterator()->CurrentObject(), nullptr);
    TFileItem* a = items.New("a");
    map.Put("Sub\\A", a);
    EXPECT_EQ(map.Remove("nope"), nullptr);
    EXPECT_EQ(map.Get("nope"), nullptr);
    EXPECT_FALSE(map.Exists("nope"));
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Remove("sub\\a"), a);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(a->FileName, "a"); // still alive, still the caller's
}

// Each new size is twice the old plus one: 10, 21, 43, 87, 175, 351. The trigger counts 10, 18,
// 34, 67 and 133 are checked exactly, one Put at a time.
TEST(ItemMap, GrowsAtTheStatedCounts) {
    Items items;
    tStringHash<TFileItem> map(10);
    // The key count whose insertion grows the table, and the size it grows to.
    const std::pair<int, int> growth[] = {{10, 21}, {18, 43}, {34, 87}, {67, 175}, {133, 351}};
    int previous = 10;
    int n = 0;
    for (const auto& [at, buckets] : growth) {
        // Fills to one key short of the trigger, checking after every Put that the bucket count
        // has not moved yet.
        while (n < at - 1) {
            map.Put("k" + std::to_string(n++), items.New());
            ASSERT_EQ(map.Table().BucketCount(), previous) << "after " << n << " keys";
        }
        map.Put("k" + std::to_string(n++), items.New());
        ASSERT_EQ(map.Table().BucketCount(), buckets) << "after " << n << " keys";
        previous = buckets;
    }
}

TEST(ItemMap, BucketIsAbsoluteValueOfSignedHash) {
    Items items;
    tStringHash<TFileItem> map(10);
    map.Put("bmgi~dr", items.New()); // hash 0xFFFFFFFF, i.e. -1: bucket 1, not 4294967295 % 10
    // Reading Buckets directly shows where the hash put the entry, independent of iteration order.
    ASSERT_NE(map.Table().Buckets()[1], nullptr);
    EXPECT_EQ(map.Table().Buckets()[1]->Key, "bmgi~dr");
}

// A one-letter key lands at its character code modulo the bucket count. The three chained keys
// share bucket 7 at both sizes: 217 % 10 = 7, 427 % 10 = 7, 217 % 21 = 7 and 427 % 21 = 7. Their
// relative order therefore shows how chains are built and then rebuilt.
TEST(ItemMap, IterationOrderFollowsBucketsChainsAndGrowth) {
    Items items;
    tStringHash<TFileItem> map(10);
    // Hashes 7, 217 and 427: one bucket both at 10 and at 21 buckets.
    const std::string x = "\x07", y = "\x06\x1f", z = "\x0d\x18";
    for (const auto& key : {x, y, z, std::string("b"), std::string("c"), std::string("d"),
                            std::string("e"), std::string("f"), std::string("g")})
        map.Put(key, items.New());
    // Front insertion reverses a chain; buckets ascend (d=100 -> 0, ..., b=98 -> 8).
    EXPECT_EQ(IterationOrder(map),
              (std::vector<std::string>{"d", "e", "f", "g", z, y, x, "b", "c"}));
    // The tenth key is the growth trigger found in GrowsAtTheStatedCounts.
    map.Put("h", items.New());
    ASSERT_EQ(map.Table().BucketCount(), 21);
    // Re-bucketing walks each old chain front to back into new chain fronts: reversed again.
    EXPECT_EQ(IterationOrder(map),
              (std::vector<std::string>{x, y, z, "b", "c", "d", "e", "f", "g", "h"}));
}

// Removing through the iterator at every step must still visit each of the 40 entries exactly
// once. After RemoveCurrent there is no current object until Next, and a second RemoveCurrent does
// nothing.
TEST(ItemMap, RemoveCurrentDrainsEveryEntryOnce) {
    Items items;
    tStringHash<TFileItem> map(10);
    for (int i = 0; i < 40; ++i)
        map.Put("f" + std::to_string(i), items.New("f" + std::to_string(i)));
    std::vector<std::string> seen;
    auto it = map.GetIterator();
    while (auto* item = it->CurrentObject()) {
        EXPECT_EQ(it->CurrentKey(), item->FileName);
        seen.push_back(item->FileName);
        it->RemoveCurrent();
        EXPECT_EQ(it->CurrentObject(), nullptr) << "just removed";
        it->RemoveCurrent(); // nothing to remove now
        it->Next();
    }
    EXPECT_EQ(map.Count(), 0);
    // After sorting, unique finds any key that was visited twice.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), 40u);
    it->Next(); // at the end it stays there
    EXPECT_EQ(it->CurrentObject(), nullptr);
}

// Adding a new key or calling Remove on the map makes every open iterator stale, and each of the
// four iterator operations then throws Exception. Replacing an existing key's object and calling
// Get are no such change.
TEST(ItemMap, OutsideChangesInvalidateIterators) {
    Items items;
    tStringHash<TFileItem> map(10);
    TFileItem* a = items.New();
    map.Put("a", a);
    map.Put("b", items.New());

    auto untouched = map.GetIterator();
    map.Put("A", items.New()); // replacing an object is no change of the entries
    map.Get("a");
    EXPECT_NO_THROW(untouched->Next());

    using Op = void (*)(tStrHashIterator<TFileItem>&);
    const Op ops[] = {
        [](tStrHashIterator<TFileItem>& it) { it.Next(); },
        [](tStrHashIterator<TFileItem>& it) { it.RemoveCurrent(); },
        [](tStrHashIterator<TFileItem>& it) { (void)it.CurrentObject(); },
        [](tStrHashIterator<TFileItem>& it) { (void)it.CurrentKey(); },
    };
    int n = 0;
    for (Op op : ops) {
        auto stale = map.GetIterator();
        // The new key is an outside change, so the iterator taken before it is stale whichever
        // operation runs first.
        map.Put("new" + std::to_string(n++), items.New());
        try {
            op(*stale);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Iterator no longer valid");
        }

        // Both iterators sit on the same first entry. Only the one that removes it stays valid.
        auto remover = map.GetIterator();
        auto other = map.GetIterator();
        remover->RemoveCurrent(); // the iterator that removes stays valid, the others not
        EXPECT_NO_THROW(remover->Next());
        EXPECT_THROW(op(*other), Exception);

        map.Put("gone", items.New());
        auto beforeRemove = map.GetIterator();
        map.Remove("gone");
        EXPECT_THROW(op(*beforeRemove), Exception);
    }
    // Each round adds one key, removes one through the remover, and adds and removes gone, so the
    // count stays at the starting two.
    EXPECT_EQ(map.Count(), 2);
}

// The shared_ptr use count tracks living Tracked objects. After the first block it is still 2
// (alive and kept), so the map's destructor freed nothing; the handle's FreeAll brings 3 back to
// 2.
TEST(ItemMap, FreeAllDestroysObjectsDestroyingTheMapDoesNot) {
    auto alive = std::make_shared<int>(0);
    struct Tracked : TFileItem {
        std::shared_ptr<int> token;
    };
    auto kept = std::make_unique<Tracked>();
    kept->token = alive;
    {
        tStringHash<TFileItem> map(10);
        map.Put("kept", kept.get());
    }
    EXPECT_EQ(alive.use_count(), 2);
    {
        auto map = NewItemMap<TFileItem>();
        auto owned = std::make_unique<Tracked>();
        owned->token = alive;
        // release hands ownership to the map. Otherwise both the unique_ptr and FreeAll would
        // delete the object.
        map->Put("owned", owned.release());
        EXPECT_EQ(alive.use_count(), 3);
    } // the handle's FreeAll
    EXPECT_EQ(alive.use_count(), 2);
}

// Original holds a copy taken at construction, unaffected by later edits to file. The patch item's
// own fields start empty and zero.
TEST(Items, PatchItemOwnsACopyOfTheOriginal) {
    TFileItem file;
    file.FileName = "sub\\f.dat";
    file.Checksum = 0xFF;
    file.Size = 1536;
    auto patch = std::make_unique<TPatchItem>(file);
    file.FileName = "changed";
    file.Size = 1;
    EXPECT_EQ(patch->Original().FileName, "sub\\f.dat");
    EXPECT_EQ(patch->Original().Checksum, 0xFFu);
    EXPECT_EQ(patch->Original().Size, 1536);
    EXPECT_EQ(patch->FileName, "");
    EXPECT_EQ(patch->Size, 0);

    // A patch item copies only its original into another patch item; file items copy all.
    TPatchItem target(TFileItem{});
    target.FileName = "keep.lzma";
    target.Checksum = 7;
    target.Assign(*patch);
    EXPECT_EQ(target.FileName, "keep.lzma");
    EXPECT_EQ(target.Checksum, 7u);
    EXPECT_EQ(target.Original().FileName, "sub\\f.dat");

    TFileItem plain;
    plain.Assign(*patch); // not a patch item: nothing happens
    EXPECT_EQ(plain.FileName, "");
    plain.Assign(file);
    EXPECT_EQ(plain.FileName, "changed");
    EXPECT_EQ(plain.Size, 1);
}
