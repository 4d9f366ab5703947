/*
 * Exercises intrusive reference counting: ref_ptr keeps an object alive through a count held in
 * the object itself, while observer_ptr watches one without owning it. Tracked bumps an int that
 * belongs to the test when it dies, which tells a deletion apart from a mere drop in the count.
 * Inner scopes end the lifetimes at chosen points, and the counter is declared outside them so
 * that it outlives the objects.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "koru/Node.h"
#include "koru/observer_ptr.h"
#include "koru/ref_ptr.h"

namespace {

// Node subclass that reports its destruction.
class Tracked : public koru::Node {
public:
    explicit Tracked(int* deaths) : _deaths(deaths) {}

protected:
    ~Tracked() override { ++*_deaths; }

private:
    int* _deaths;
};

TEST(RefPtr, CountsReferencesAndDeletesAtZero) {
    int deaths = 0;
    {
        koru::ref_ptr<Tracked> a = new Tracked(&deaths);
        EXPECT_EQ(a->referenceCount(), 1);
        {
            koru::ref_ptr<Tracked> b = a;
            EXPECT_EQ(a->referenceCount(), 2);
            koru::ref_ptr<koru::Node> c = b;  // upcast shares the count
            EXPECT_EQ(a->referenceCount(), 3);
            koru::ref_ptr<Tracked> moved = std::move(b);
            EXPECT_FALSE(b.valid());
            // The move hands its reference over instead of adding one, so the three holders are
            // now a, c and moved.
            EXPECT_EQ(a->referenceCount(), 3);
        }
        EXPECT_EQ(a->referenceCount(), 1);
        EXPECT_EQ(deaths, 0);
        a = nullptr;
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(RefPtr, SelfAssignmentAndReassignmentKeepObjectsAlive) {
    int deaths = 0;
    koru::ref_ptr<Tracked> a = new Tracked(&deaths);
    koru::ref_ptr<Tracked>& alias = a;
    a = alias;
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(a->referenceCount(), 1);
    // Assigning the raw pointer already held must not let the count touch zero on the way, which
    // would delete the object before it is taken again.
    a = a.get();
    EXPECT_EQ(deaths, 0);
    a = new Tracked(&deaths);
    EXPECT_EQ(deaths, 1);
}

TEST(RefPtr, ReleaseHandsOutWithoutDeleting) {
    int deaths = 0;
    Tracked* raw = nullptr;
    {
        koru::ref_ptr<Tracked> a = new Tracked(&deaths);
        // The count goes to 0 without a deletion, so raw has no owner until again adopts it below.
        raw = a.release();
        EXPECT_FALSE(a.valid());
    }
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(raw->referenceCount(), 0);
    koru::ref_ptr<Tracked> again = raw;
    again = nullptr;
    EXPECT_EQ(deaths, 1);
}

TEST(RefPtr, CopiedObjectStartsWithItsOwnCount) {
    koru::ref_ptr<koru::Node> a = new koru::Node;
    koru::ref_ptr<koru::Node> b = a;
    koru::ref_ptr<koru::Node> copy = new koru::Node(*a);
    EXPECT_EQ(copy->referenceCount(), 1);
    EXPECT_EQ(a->referenceCount(), 2);
}

TEST(RefPtr, CountingIsThreadSafe) {
    koru::ref_ptr<koru::Node> node = new koru::Node;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&node] {
            for (int i = 0; i < 20000; ++i) {
                koru::ref_ptr<koru::Node> local = node;
            }
        });
    for (auto& th : threads) th.join();
    // Four threads make 20000 copies each; the 80000 increments and decrements must cancel out and
    // leave the one reference held by node.
    EXPECT_EQ(node->referenceCount(), 1);
}

TEST(ObserverPtr, SeesObjectDeletion) {
    int deaths = 0;
    koru::observer_ptr<Tracked> weak;
    {
        koru::ref_ptr<Tracked> strong = new Tracked(&deaths);
        weak = strong.get();
        EXPECT_TRUE(weak.valid());
        koru::ref_ptr<Tracked> locked = weak.lock();
        EXPECT_EQ(locked.get(), strong.get());
        // The observer adds nothing to the count; the two references are strong and locked.
        EXPECT_EQ(strong->referenceCount(), 2);
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(weak.valid());
    EXPECT_FALSE(weak.lock().valid());
    EXPECT_EQ(weak.get(), nullptr);
}

TEST(ObserverPtr, CopiesOutliveTheObject) {
    int deaths = 0;
    koru::observer_ptr<Tracked> a;
    koru::observer_ptr<Tracked> b;
    {
        koru::ref_ptr<Tracked> strong = new Tracked(&deaths);
        a = strong.get();
        b = a;
    }
    EXPECT_FALSE(a.valid());
    EXPECT_FALSE(b.valid());
}

} // namespace
