// Handles that share payloads, copied and changed on several threads at once. Run under
// ThreadSanitizer too (STATION_TSAN), where a missed copy or a racy count shows as a report.

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "Kivo-Values/Kivo.h"
#include "Kivo-Values/tests/KivoTestSupport.h"

namespace {

using kivo_test::refcount;

constexpr int kThreads = 6;

KivoMap make_tree() {
    KivoMap root;
    for (int k = 0; k < 4; ++k) {
        KivoArray items;
        for (int i = 0; i < 3; ++i) items.Append(KivoAtom(i));
        KivoMap nested;
        nested.AddEntry("items", items);
        KivoSet tags;
        tags.AddEntry("tag");
        nested.AddEntry("tags", tags);
        root.AddEntry("k" + std::to_string(k), nested);
    }
    return root;
}

// Changes a copy of the shared tree at every level and checks the copy and the original.
void change_a_copy(const KivoMap& shared, int thread, int round, std::vector<std::string>& faults) {
    auto fault = [&](const std::string& what) {
        faults.push_back("thread " + std::to_string(thread) + " round " + std::to_string(round) +
                         ": " + what);
    };
    KivoMap mine = shared;
    const std::string key = "k" + std::to_string((thread + round) % 4);
    KivoMap nested = mine[key].AsMap();
    KivoArray items = nested["items"].AsArray();
    items.Append(KivoAtom(thread));
    items.AddEntry(0, KivoValue("changed"));
    KivoSet tags = nested["tags"].AsSet();
    tags.AddEntry("t" + std::to_string(thread));
    tags.DelEntry("tag");
    nested.AddEntry("items", items);
    nested.AddEntry("tags", tags);
    mine.AddEntry(key, nested);
    mine.AddEntry("owner", KivoAtom(thread));
    mine.DelEntry("k" + std::to_string((thread + round + 1) % 4));

    if ((mine / key / "items").AsArray().NumItems() != 4) fault("own copy lost an item");
    if ((mine / key / "items").AsArray()[3].AsInteger() != thread) fault("own item wrong");
    if (!(mine / key / "tags").AsSet().Contains("t" + std::to_string(thread))) fault("own tag");
    if ((mine / "owner").AsInteger() != thread) fault("own owner wrong");
    for (int k = 0; k < 4; ++k) {
        const KivoValue original = shared / ("k" + std::to_string(k));
        if (original.AsMap()["items"].AsArray().NumItems() != 3) fault("original changed");
        if ((original / "items").AsArray()[0].AsString() != "0") fault("original item changed");
        if (!(original / "tags").AsSet().Contains("tag")) fault("original tags changed");
    }
    if (shared.HasKey("owner")) fault("original gained a key");
}

TEST(ConcurrentCopyOnWrite, ThreadsChangeCopiesOfSharedPayloads) {
    std::vector<std::vector<std::string>> faults(kThreads);
    for (int round = 0; round < 40; ++round) {
        KivoMap tree = make_tree();
        // Each thread gets its own handle; the tree's payloads are freed by whichever thread drops
        // the last reference.
        std::vector<KivoMap> handles(kThreads, tree);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t, handle = std::move(handles[t])]() mutable {
                start.arrive_and_wait();
                for (int i = 0; i < 25; ++i) change_a_copy(handle, t, round * 25 + i, faults[t]);
                handle = KivoMap();
            });
        }
        if (round % 2 == 0) tree = KivoValue().AsMap();
        for (std::thread& thread : threads) thread.join();
        if (tree.IsValid()) {
            // Every copy made on the threads is gone again: the payloads are held by the tree
            // (and the handles fetched here) only.
            const KivoValue nested = tree / "k0";
            const KivoValue items = nested / "items";
            EXPECT_EQ(refcount(tree), 1);
            EXPECT_EQ(refcount(nested), 2);
            EXPECT_EQ(refcount(items), 2);
        }
    }
    for (const auto& list : faults) {
        for (const std::string& f : list) ADD_FAILURE() << f;
    }
}

// An atom's std::string is made on the first AsString: threads asking at once for the same
// atoms all get the one string each atom keeps.
TEST(ConcurrentCopyOnWrite, ThreadsReadingAtomsAtOnceShareEachAtomsText) {
    KivoArray atoms;
    for (int i = 0; i < 200; ++i) atoms.Append(KivoAtom(i / 7.0));
    std::vector<std::vector<const std::string*>> seen(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < atoms.NumItems(); ++i) seen[t].push_back(&atoms[i].AsString());
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < atoms.NumItems(); ++i) {
        EXPECT_EQ(*seen[0][std::size_t(i)], KivoAtom(i / 7.0).AsString());
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][std::size_t(i)], seen[0][std::size_t(i)]);
    }
}

}  // namespace
