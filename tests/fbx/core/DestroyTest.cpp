/*
 * Exercises destruction of single nodes, shared attributes, whole scenes and the manager itself.
 * The fixture gives each test a fresh manager and destroys it afterwards, unless the test has done
 * so and set the pointer to null. Tests note unique ids before they destroy something, then look
 * for those ids among the manager's objects, so a pointer that may be dead is not followed. The
 * teardown tests add watcher objects that read their neighbours while being destroyed and write
 * their names to one static log, which is cleared first and checked once the manager is gone.
 */
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxLibrary.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <string>

namespace fbx {
// An object whose destruction reads every object linked to it, by object and by property
// (a teardown that freed one of them first shows under the address checker), and logs
// its name once the objects it owns have logged theirs.
class TestWatcher : public KFbxObject {
    KFBXOBJECT_DECLARE(TestWatcher, KFbxObject)
public:
    // Static, so it can still be read after the manager and its watchers are gone. It also carries
    // entries over from one test to the next, so a test that checks it must clear it first.
    static std::vector<std::string> sLog;
    // IsOwnedSource gives this same answer for whatever source it is asked about, so it has to be
    // set before the destruction starts.
    bool mOwnsSources = false;

protected:
    TestWatcher(KFbxSdkManager& m, const char* name) : KFbxObject(m, name) {}
    // The property gives a watcher a second place to take sources, so links made by property can
    // be tested apart from links made to the object itself.
    bool ConstructProperties(bool forceSet) override {
        KFbxCreateTypedProperty(this, "Watched", DTNumber, 0.0, forceSet);
        return true;
    }
    bool IsOwnedSource(const KFbxObject&, bool) const override { return mOwnsSources; }
    // All reads come before the base call, while this object's links and name are still in place.
    // The summed lengths have no use of their own; they force every linked object's name to be
    // read.
    void Destruct(bool recursive, bool dependents) override {
        std::size_t seen = 0;
        for (int i = 0; i < GetSrcObjectCount(); ++i) seen += std::string(GetSrcObject(i)->GetName()).size();
        for (int i = 0; i < GetDstObjectCount(); ++i) seen += std::string(GetDstObject(i)->GetName()).size();
        const KFbxProperty watched = FindProperty("Watched");
        for (int i = 0; i < watched.GetSrcObjectCount(); ++i)
            seen += std::string(watched.GetSrcObject(i)->GetName()).size();
        // The log holds a string copy, so the entry stays valid once the object and its name are
        // freed.
        sLog.push_back(GetName());
        (void)seen;
        KFbxObject::Destruct(recursive, dependents);
    }
};
std::vector<std::string> TestWatcher::sLog;
KFBXOBJECT_IMPLEMENT(TestWatcher, "", "", "")
}  // namespace fbx

using namespace fbx;

namespace {
struct Destroy : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    kFbxClassId attrClass;
    void SetUp() override {
        // SetUp runs before each test, but a static initializer runs once per process, so the
        // class definition is added a single time. The comma expression only supplies a value for
        // the variable. This precedes creating the manager, so the definition is already there.
        static const bool once = (detail::AddClassDefinition(TestWatcher::Definition()), true);
        (void)once;
        m = KFbxSdkManager::Create();
        ASSERT_NE(m, nullptr);
        attrClass = m->FindClass("KFbxNodeAttribute");
        // Registered only when the manager does not know the class yet. With KFbxObject as its
        // parent, the tests can create attributes as plain objects without a concrete attribute
        // type.
        if (!attrClass.IsValid()) attrClass = m->RegisterFbxClass("KFbxNodeAttribute", KFbxObject::ClassId, nullptr, "NodeAttribute");
        ASSERT_TRUE(attrClass.IsValid());
    }
    // A test that destroys the manager itself must set m to null, or it would be destroyed a
    // second time here.
    void TearDown() override { if (m) m->Destroy(); }
    // Whether an object is still alive, by unique id (never dereferences a dead pointer).
    bool Alive(std::uint32_t id) const {
        // Goes through every object the manager still holds, so the manager must be alive.
        // Comparing ids rather than addresses also avoids mistaking a new object placed at a freed
        // address for the old one.
        for (int i = 0; i < m->GetObjectCount(); ++i)
            if (m->GetObject(i)->GetUniqueID() == id) return true;
        return false;
    }
};
}  // namespace

TEST_F(Destroy, NodeWithAndWithoutRecursion) {
    // The same three-level chain is destroyed both ways: without recursion the two lower nodes
    // survive as a chain of their own, with recursion all three go.
    for (bool recursive : {false, true}) {
        KFbxNode* parent = KFbxNode::Create(m, "parent");
        KFbxNode* child = KFbxNode::Create(m, "child");
        KFbxNode* grandChild = KFbxNode::Create(m, "grandChild");
        parent->AddChild(child);
        child->AddChild(grandChild);
        // Read while both nodes are certainly alive; after the recursive destroy these pointers
        // may no longer be followed.
        const auto cid = child->GetUniqueID(), gid = grandChild->GetUniqueID();
        parent->Destroy(recursive);
        EXPECT_EQ(Alive(cid), !recursive);
        EXPECT_EQ(Alive(gid), !recursive);
        if (!recursive) {
            EXPECT_EQ(child->GetParent(), nullptr);
            EXPECT_EQ(child->GetChild(0), grandChild);  // still linked below
            // Removes the two survivors, so the check after the block holds for both passes and
            // the next pass starts without leftovers.
            child->Destroy(true);
        }
        EXPECT_FALSE(Alive(cid));
    }
}

TEST_F(Destroy, AttributeSharedByTwoNodesSurvivesOne) {
    KFbxNode* a = KFbxNode::Create(m, "a");
    KFbxNode* b = KFbxNode::Create(m, "b");
    // One attribute is used by both nodes and the other by the first node alone, so destroying the
    // first node must tell them apart: an attribute goes with its last user.
    KFbxObject* shared = m->CreateObject(attrClass, "shared");
    KFbxObject* own = m->CreateObject(attrClass, "own");
    ASSERT_TRUE(a->AddNodeAttributeObject(shared));
    ASSERT_TRUE(b->AddNodeAttributeObject(shared));
    ASSERT_TRUE(a->AddNodeAttributeObject(own));
    // The first attribute added becomes the default, and adding a second one does not move the
    // index away from 0.
    EXPECT_EQ(a->GetDefaultNodeAttributeIndex(), 0);
    EXPECT_EQ(a->GetNodeAttributeObject(), shared);
    const auto sid = shared->GetUniqueID(), oid = own->GetUniqueID();
    a->Destroy();
    EXPECT_TRUE(Alive(sid));
    EXPECT_FALSE(Alive(oid));
    EXPECT_EQ(b->GetNodeAttributeObject(), shared);
    // This was the last node using the shared attribute, so now it goes as well.
    b->Destroy();
    EXPECT_FALSE(Alive(sid));
}

TEST_F(Destroy, SceneDestroysItsMembers) {
    KFbxScene* s = KFbxScene::Create(m, "s");
    KFbxNode* n = KFbxNode::Create(s, "n");
    // Created with the manager rather than the scene, so it does not belong to the scene and must
    // outlive it, unlike the member made on the next line.
    KFbxObject* loose = KFbxObject::Create(m, "loose");
    KFbxObject* member = KFbxObject::Create(s, "member");
    s->GetRootNode()->AddChild(n);
    const auto nid = n->GetUniqueID(), mid = member->GetUniqueID(), rid = s->GetRootNode()->GetUniqueID();
    // The information object is not a member of the scene, so its removal has to be checked
    // separately from that of the members.
    const auto infoId = s->GetDocumentInfo()->GetUniqueID();
    loose->ConnectSrcObject(n);  // a destination outside the scene is just disconnected
    s->Destroy();
    EXPECT_FALSE(Alive(nid));
    EXPECT_FALSE(Alive(mid));
    EXPECT_FALSE(Alive(rid));
    EXPECT_FALSE(Alive(infoId));
    EXPECT_EQ(loose->GetSrcObjectCount(), 0);
    EXPECT_EQ(m->GetSceneCount(), 0);
    // The scene's root node counts as a node too, so zero means that it went along with the added
    // one.
    EXPECT_EQ(m->GetNodeCount(), 0);
}

TEST_F(Destroy, DeepHierarchyDoesNotRecurseOnTheStack) {
    KFbxNode* top = KFbxNode::Create(m, "top");
    KFbxNode* cur = top;
    // Each new node hangs under the previous one, giving a chain 20000 levels deep. A destroy that
    // called itself once per level would need as many nested stack frames and could overflow the
    // stack.
    for (int i = 0; i < 20000; ++i) {
        KFbxNode* c = KFbxNode::Create(m, "c");
        ASSERT_TRUE(cur->AddChild(c));
        cur = c;
    }
    // With true the count covers all descendants and leaves out the top node itself, hence 20000
    // and not 20001.
    EXPECT_EQ(top->GetChildCount(true), 20000);
    top->Destroy(true);
    EXPECT_EQ(m->GetNodeCount(), 0);
}

TEST_F(Destroy, CyclesAreRefusedByAddChildAndSurvivedByDestroy) {
    KFbxNode* a = KFbxNode::Create(m, "a");
    KFbxNode* b = KFbxNode::Create(m, "b");
    a->AddChild(b);
    // The first call would make a node the child of its own descendant, the second the child of
    // itself. Both are refused and leave the existing link from a to b as it was.
    EXPECT_FALSE(b->AddChild(a));
    EXPECT_FALSE(a->AddChild(a));
    // A raw connection cycle: destroying one end terminates.
    b->ConnectSrcObject(a);
    // The recursive destroy reaches b as a child of a, and b leads back to a through the raw link,
    // which AddChild did not get to check. Both nodes must be gone afterwards.
    a->Destroy(true);
    EXPECT_EQ(m->GetNodeCount(), 0);
}

TEST_F(Destroy, ObjectListsAndManagerDestruction) {
    // The three libraries, each a document with its information object.
    EXPECT_EQ(m->GetObjectCount(), 6);
    KFbxScene* s = KFbxScene::Create(m, "s");
    EXPECT_EQ(m->GetSceneCount(), 1);
    EXPECT_EQ(m->GetScene(0), s);
    // The three libraries and the new scene.
    EXPECT_EQ(m->GetDocumentCount(), 4);
    EXPECT_EQ(m->GetNodeCount(), 1);  // root node
    std::vector<KFbxNode*> nodes;
    for (int i = 0; i < 300; ++i) nodes.push_back(KFbxNode::Create(m, "n"));
    // Destroys the even positions, 150 of the 300 nodes. The 150 odd ones and the scene's root
    // node remain, which gives the 151 checked next.
    for (int i = 0; i < 300; i += 2) nodes[i]->Destroy();
    ASSERT_EQ(m->GetNodeCount(), 151);
    // Survivors keep their creation order with the root node at index 0, so nodes[1] is found at
    // 1, nodes[3] at 2 and nodes[299] at 150.
    for (int i = 1; i < 300; i += 2) EXPECT_EQ(m->GetNode(1 + i / 2), nodes[i]);
    m->Destroy();
    m = nullptr;
}

TEST_F(Destroy, ClearAllButKeepsTheListedClassesAndTheLibraries) {
    KFbxScene* s = KFbxScene::Create(m, "s");
    KFbxNode* n = KFbxNode::Create(s, "n");
    KFbxObject* keep = KFbxObject::Create(m, "keep");
    (void)n;
    // The list names exact classes: scenes and nodes derive from KFbxObject and are still removed,
    // while the plain object stays.
    m->ClearAllButTheseClassesObjects({KFbxObject::ClassId});
    EXPECT_EQ(m->GetSceneCount(), 0);
    EXPECT_EQ(m->GetNodeCount(), 0);
    // Six objects belong to the libraries and their information objects, and the seventh is the
    // kept one. It was created after them and so comes last.
    ASSERT_EQ(m->GetObjectCount(), 7);
    EXPECT_EQ(m->GetObject(m->GetObjectCount() - 1), keep);
    EXPECT_NE(m->GetUserLibraries()->GetDocumentInfo(), nullptr);
    EXPECT_STREQ(m->GetRootLibrary()->GetName(), "Fbx Libraries");
    EXPECT_TRUE(m->GetRootLibrary()->IsMember(m->GetUserLibraries()));
}

TEST_F(Destroy, IOSettingsSlotIsClearedWithItsObject) {
    KFbxObject* ios = KFbxObject::Create(m, "IOSRoot");
    m->SetIOSettingsObject(ios);
    EXPECT_EQ(m->GetIOSettingsObject(), ios);
    // The manager keeps a pointer to this object, so destroying the object has to empty the slot;
    // otherwise the getter would hand out a dead pointer.
    ios->Destroy();
    EXPECT_EQ(m->GetIOSettingsObject(), nullptr);
}

TEST_F(Destroy, SceneWithAttributesListedBeforeTheirNodesLeavesNothingBehind) {
    // Members as a reader creates them: attributes first, then the nodes using them
    // (one attribute shared by two nodes), in groups under the root node.
    const int before = m->GetObjectCount();
    KFbxObject* keepOutside = KFbxObject::Create(m, "outside");
    KFbxScene* s = KFbxScene::Create(m, "s");
    std::vector<KFbxObject*> attrs;
    for (int i = 0; i < 40; ++i) attrs.push_back(KFbxSdkManager::CreateObjectIn(s, attrClass, "attr"));
    KFbxNode* group = nullptr;
    for (int i = 0; i < 40; ++i) {
        KFbxNode* n = KFbxNode::Create(s, "n");
        // The last node takes attribute 0 again, so that attribute is shared by nodes 0 and 39,
        // while attribute 39 is used by no node at all.
        ASSERT_TRUE(n->AddNodeAttributeObject(attrs[static_cast<std::size_t>(i == 39 ? 0 : i)]));
        // Nodes 0, 10, 20 and 30 go under the root, and each takes the nine nodes that follow it
        // as children. Because i = 0 enters this branch, group is set before the other branch uses
        // it.
        if (i % 10 == 0) {
            s->GetRootNode()->AddChild(n);
            group = n;
        } else {
            group->AddChild(n);
        }
        // Links one scene node to an object outside the scene, which must lose that link and
        // nothing else when the scene goes.
        if (i == 5) keepOutside->ConnectSrcObject(n);
    }
    // The 40 nodes made here and the scene's root node.
    EXPECT_EQ(s->GetSrcObjectCount(KFbxNode::ClassId), 41);  // builds the filtered views
    EXPECT_EQ(s->GetSrcObjectCount(attrClass), 40);
    s->Destroy();
    // The one extra object is keepOutside, which was created after the count was taken.
    EXPECT_EQ(m->GetObjectCount(), before + 1);  // the scene and everything it made went too
    EXPECT_TRUE(Alive(keepOutside->GetUniqueID()));
    EXPECT_EQ(keepOutside->GetSrcObjectCount(), 0);
    EXPECT_EQ(m->GetNodeCount(), 0);
}

TEST_F(Destroy, RuntimeClassChangeKeepsFilteredViewsTrue) {
    // Enough members that lookups by class go through kept views.
    KFbxObject* holder = KFbxObject::Create(m, "holder");
    std::vector<KFbxObject*> members;
    for (int i = 0; i < 30; ++i) {
        members.push_back(KFbxObject::Create(m, "member"));
        holder->ConnectSrcObject(members.back());
    }
    // Asked while no member has the class, so the empty answer is already known to the holder and
    // has to be corrected when a member changes class.
    EXPECT_EQ(holder->GetSrcObjectCount(attrClass), 0);
    members[7]->SetRuntimeClassId(attrClass);
    EXPECT_EQ(holder->GetSrcObjectCount(attrClass), 1);
    EXPECT_EQ(holder->GetSrcObject(attrClass, 0), members[7]);
    // The destroyed member must leave the view for its new class as well as the list of all
    // members, which drops from 30 to 29.
    members[7]->Destroy();
    EXPECT_EQ(holder->GetSrcObjectCount(attrClass), 0);
    EXPECT_EQ(holder->GetSrcObject(attrClass, 0), nullptr);
    EXPECT_EQ(holder->GetSrcObjectCount(KFbxObject::ClassId), 29);
}

TEST_F(Destroy, ManagerTeardownRunsEveryDestructionOnceWithItsLinksReadable) {
    // Watchers linked every way, inside a scene and outside it, with nodes between them:
    // each destruction runs once, an owner after what it owns, and reading the objects
    // linked to a watcher is safe however the teardown orders them.
    TestWatcher::sLog.clear();
    KFbxScene* s = KFbxScene::Create(m, "s");
    std::vector<TestWatcher*> w;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "w" + std::to_string(i);
        // w0 to w5 belong to the scene, and w6 to w9 to the manager alone.
        w.push_back(i < 6 ? TestWatcher::Create(s, name.c_str()) : TestWatcher::Create(m, name.c_str()));
    }
    auto W = [&](int i) { return w[static_cast<std::size_t>(i)]; };
    W(0)->mOwnsSources = true;
    W(6)->mOwnsSources = true;
    for (int i = 1; i < 6; ++i) {
        // The object links form a chain in which w1 is a source of w0, w2 of w1 and so on up to
        // w5.
        W(i - 1)->ConnectSrcObject(W(i));
        // The index runs 5, 4, 3, 2, 1 for i from 1 to 5, so these links cross the chain in both
        // directions, and w3 is linked to its own property.
        W(i)->FindProperty("Watched").ConnectSrcObject(W((i * 5) % 6));
    }
    // Outside the scene: w6 owns w7, which holds w8; w9 holds scene members.
    W(6)->ConnectSrcObject(W(7));
    W(7)->ConnectSrcObject(W(8));
    // Closes a loop: w7 is a source of w6, w8 is a source of w7, and w6 now feeds w8's property.
    W(8)->FindProperty("Watched").ConnectSrcObject(W(6));
    W(9)->ConnectSrcObject(W(2));
    W(9)->FindProperty("Watched").ConnectSrcObject(W(3));
    for (int i = 0; i < 3; ++i) {
        KFbxNode* n = KFbxNode::Create(s, ("n" + std::to_string(i)).c_str());
        s->GetRootNode()->AddChild(n);
        // Nodes n0, n1 and n2 take w0, w2 and w4 as sources, then become sources of w9, w8 and w7,
        // so links cross the scene's border through nodes too.
        n->ConnectSrcObject(W(i * 2));
        W(9 - i)->ConnectSrcObject(n);
    }
    ASSERT_EQ(W(7)->GetDocument(), nullptr);  // the outside stays outside
    m->Destroy();
    m = nullptr;
    const auto& log = TestWatcher::sLog;
    ASSERT_EQ(log.size(), 10u);
    // A name that is not in the log gives the log's size, 10. Ten entries with all ten names found
    // below 10 therefore mean that each name occurs exactly once.
    auto at = [&](const std::string& name) { return std::find(log.begin(), log.end(), name) - log.begin(); };
    for (int i = 0; i < 10; ++i) EXPECT_LT(at("w" + std::to_string(i)), 10) << i;
    EXPECT_LT(at("w7"), at("w6"));  // w6 owns its source w7
}

TEST_F(Destroy, ManagerTeardownOfRandomGraphs) {
    // Objects of several kinds in two scenes and outside them, linked at random by
    // object and by property, some destroyed one by one first: the manager's teardown
    // runs every remaining watcher's destruction once (the address checker watches
    // every read the watchers make of their links).
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // The first seed uses the fixture's manager. Each pass ends by destroying the manager and
        // setting m to null, so later seeds create their own.
        if (!m) m = KFbxSdkManager::Create();
        TestWatcher::sLog.clear();
        // The C++ standard fixes the sequence this generator gives for a seed, and plain
        // remainders are used instead of library distributions, so a failing seed shown by the
        // trace can be replayed.
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
        KFbxScene* scenes[2] = {KFbxScene::Create(m, "s0"), KFbxScene::Create(m, "s1")};
        std::vector<KFbxObject*> all;
        std::vector<TestWatcher*> watchers;
        for (int i = 0; i < 120; ++i) {
            const std::string name = "o" + std::to_string(i);
            // About a third of the objects get no home and are created in the manager; the others
            // are split between the two scenes.
            KFbxObject* home = rng() % 3 == 0 ? nullptr : scenes[rng() % 2];
            switch (rng() % 3) {
            case 0: {
                TestWatcher* w = home ? TestWatcher::Create(home, name.c_str()) : TestWatcher::Create(m, name.c_str());
                w->mOwnsSources = rng() % 4 == 0;
                watchers.push_back(w);
                all.push_back(w);
                break;
            }
            case 1:
                all.push_back(home ? KFbxNode::Create(home, name.c_str()) : KFbxNode::Create(m, name.c_str()));
                break;
            default:
                all.push_back(home ? KFbxObject::Create(home, name.c_str()) : KFbxObject::Create(m, name.c_str()));
                break;
            }
        }
        for (int i = 0; i < 300; ++i) {
            KFbxObject* a = all[pick(all.size())];
            KFbxObject* b = all[pick(all.size())];
            if (a == b) continue;
            // A watcher takes about half of its links through its property. Other objects have no
            // such property and take theirs by object. The extra random number is drawn only for
            // watchers.
            if (auto* w = dynamic_cast<TestWatcher*>(a); w && rng() % 2) w->FindProperty("Watched").ConnectSrcObject(b);
            else a->ConnectSrcObject(b);
        }
        // Some go first, one by one (with what they own).
        std::vector<std::uint32_t> ids;
        // Ids are stored at the same positions as the objects, before the first destruction, so
        // objects can later be checked without following their pointers.
        for (KFbxObject* o : all) ids.push_back(o->GetUniqueID());
        for (int i = 0; i < 10; ++i) {
            const std::size_t k = pick(all.size());
            // An index may be picked twice, or the object may already have gone with its owner, so
            // the id is checked before the pointer is used.
            if (Alive(ids[k])) all[k]->Destroy();
        }
        std::size_t alive = 0;
        // Finds each watcher's position in the full list to get its stored id. The pointers are
        // only compared here, as some of these watchers may be gone.
        for (TestWatcher* w : watchers)
            for (std::size_t k = 0; k < all.size(); ++k)
                if (all[k] == w && Alive(ids[k])) ++alive;
        // Watchers that went one by one are already in the log, so only the entries added after
        // this point belong to the manager's teardown.
        const std::size_t before = TestWatcher::sLog.size();
        m->Destroy();
        m = nullptr;
        EXPECT_EQ(TestWatcher::sLog.size() - before, alive);
        std::vector<std::string> sorted = TestWatcher::sLog;
        // Sorting puts equal names side by side, where adjacent_find sees them. Names are unique
        // within a pass, so a repeated one means a destruction that ran twice, in either phase.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());  // none twice
    }
}
