/*
 * Tests links between objects and properties, which can be read from the source end and from the
 * destination end. The checks cover the order of links, duplicates, class filters with cached
 * views, refusal through ConnectNotify, links on properties, and scene membership that spreads to
 * the sources of a member. Filtered lists are compared with the full list, since both must keep
 * the same order. The Conn fixture registers TestListener before it creates the manager for each
 * test.
 */
#include "fbx/core/KFbxObjectInternals.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fbx {
// An object that refuses new sources while closed and records what it was told.
class TestListener : public KFbxObject {
    KFBXOBJECT_DECLARE(TestListener, KFbxObject)
public:
    bool mClosed = false;
    // Holds the kinds of events in the order they arrived, including requests that were then
    // refused, because recording comes before the checks.
    std::vector<int> mKinds;
    bool ConnectNotify(const KFbxConnectEvent& e) override {
        mKinds.push_back(static_cast<int>(e.mType));
        // The listener also hears about links in which it is the source. Comparing the destination
        // with this limits the refusal to new sources of its own, so a closed listener can still
        // be connected to another object.
        if (mClosed && e.mType == KFbxConnectEvent::EType::eConnectRequest && e.GetDstObject() == this) return false;
        // There is no such comparison here: a closed listener blocks a disconnect from either end.
        if (mClosed && e.mType == KFbxConnectEvent::EType::eDisconnectRequest) return false;
        return KFbxObject::ConnectNotify(e);
    }
protected:
    TestListener(KFbxSdkManager& m, const char* name) : KFbxObject(m, name) {}
};
KFBXOBJECT_IMPLEMENT(TestListener, "", "", "")
static void RegisterTestClasses() {
    static const bool once = (detail::AddClassDefinition(TestListener::Definition()), true);
    (void)once;
}
}  // namespace fbx

using namespace fbx;

namespace {
struct Conn : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    void SetUp() override {
        RegisterTestClasses();
        m = KFbxSdkManager::Create();
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override { if (m) m->Destroy(); }

    // Lists child names through GetChildCount and GetChild, which see only the nodes among the
    // sources, in link order.
    static std::vector<std::string> Children(const KFbxNode* n) {
        std::vector<std::string> out;
        for (int i = 0; i < n->GetChildCount(); ++i) out.emplace_back(n->GetChild(i)->GetName());
        return out;
    }
};
using Names = std::vector<std::string>;
}  // namespace

TEST_F(Conn, OrderIsKeptAcrossDisconnects) {
    KFbxNode* p = KFbxNode::Create(m, "P");
    KFbxNode* b = KFbxNode::Create(m, "B");
    KFbxNode* a = KFbxNode::Create(m, "A");
    KFbxNode* c = KFbxNode::Create(m, "C");
    KFbxObject* plain = KFbxObject::Create(m, "plain");
    p->AddChild(b);
    // Linking a plain object between B and A makes the two numberings differ: A is child 1 but
    // source 2. Once A is gone, C is child 1 and source 2.
    p->ConnectSrcObject(plain);
    p->AddChild(a);
    p->AddChild(c);
    EXPECT_EQ(Children(p), (Names{"B", "A", "C"}));
    EXPECT_EQ(p->GetSrcObjectCount(), 4);
    EXPECT_EQ(p->GetSrcObject(1), plain);
    EXPECT_TRUE(p->DisconnectSrcObject(a));
    // No link is left to remove, so the second call reports false.
    EXPECT_FALSE(p->DisconnectSrcObject(a));
    EXPECT_EQ(Children(p), (Names{"B", "C"}));
    EXPECT_EQ(p->GetSrcObject(2), c);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(p->GetChild(2), nullptr);
    EXPECT_EQ(p->GetChild(-1), nullptr);
}

TEST_F(Conn, FilteredViewsStayInStepOnLargeLists) {
    // Enough links that lookups go through cached views.
    KFbxNode* p = KFbxNode::Create(m, "P");
    std::vector<KFbxNode*> nodes;
    std::vector<KFbxObject*> others;
    // Makes 40 nodes and, for i = 0, 3, ... 39, 14 plain objects in between, so the node view
    // leaves out entries from the middle of a list of 54.
    for (int i = 0; i < 40; ++i) {
        nodes.push_back(KFbxNode::Create(m, ("n" + std::to_string(i)).c_str()));
        p->AddChild(nodes.back());
        if (i % 3 == 0) {
            others.push_back(KFbxObject::Create(m, "o"));
            p->ConnectSrcObject(others.back());
        }
    }
    EXPECT_EQ(p->GetChildCount(), 40);
    EXPECT_EQ(p->GetSrcObjectCount(KFbxObject::ClassId), 40 + static_cast<int>(others.size()));
    // Makes sure that a view has been built; otherwise the rest would not exercise the cached
    // path.
    EXPECT_GE(detail::ViewCount(ObjectAccess::Root(*p)), 1);
    // Remove every other node, add one more; the view follows the full list's order.
    for (int i = 0; i < 40; i += 2) p->RemoveChild(nodes[i]);
    KFbxNode* last = KFbxNode::Create(m, "last");
    p->AddChild(last);
    std::vector<KFbxNode*> expect;
    // The 20 odd nodes remain, followed by the new one, which makes 21. Destroying n1 below leaves
    // 20, with n3 in front.
    for (int i = 1; i < 40; i += 2) expect.push_back(nodes[i]);
    expect.push_back(last);
    ASSERT_EQ(p->GetChildCount(), static_cast<int>(expect.size()));
    for (int i = 0; i < p->GetChildCount(); ++i) EXPECT_EQ(p->GetChild(i), expect[i]) << i;
    // Destroying a child updates the views too.
    nodes[1]->Destroy();
    EXPECT_EQ(p->GetChild(0), nodes[3]);
    EXPECT_EQ(p->GetChildCount(), static_cast<int>(expect.size()) - 1);
    EXPECT_EQ(p->FindSrcObject<KFbxNode>("n5"), nodes[5]);
    // The number is the place to start from, counted among the nodes: n3 is 0 and n5 is 1, so
    // starting at 3 is already past it.
    EXPECT_EQ(p->FindSrcObject<KFbxNode>("n5", 3), nullptr);
    EXPECT_EQ(p->FindSrcObject<KFbxNode>("n4"), nullptr);
}

TEST_F(Conn, DisconnectingOneOfTwoDuplicateLinksKeepsTheViewsInStep) {
    // o is linked twice, x between the two links; a view holds only o and x. Whichever
    // of o's links goes, the view must drop that same one: its order follows the full list.
    const kFbxClassId cls = m->RegisterFbxClass("TestDuplicateLinkClass", KFbxObject::ClassId, nullptr);
    for (bool nearFront : {true, false}) {
        SCOPED_TRACE(nearFront ? "first link nearer the front" : "first link nearer the back");
        KFbxNode* p = KFbxNode::Create(m, "P");
        KFbxObject* o = m->CreateObject(cls, "o");
        KFbxObject* x = m->CreateObject(cls, "x");
        auto pad = [&](int n) {
            for (int i = 0; i < n; ++i) p->ConnectSrcObject(KFbxNode::Create(m, "pad"));
        };
        // In the first round o sits at 2 and 34 of 65 links, in the second at 30 and 34 of 37. A
        // search from the nearer end would therefore meet the first link in one round and the
        // second in the other.
        pad(nearFront ? 2 : 30);
        p->ConnectSrcObject(o);
        pad(nearFront ? 30 : 2);
        p->ConnectSrcObject(x);
        p->ConnectSrcObject(o);
        pad(nearFront ? 30 : 2);
        ASSERT_EQ(p->GetSrcObjectCount(cls), 3);  // builds the view
        ASSERT_TRUE(p->DisconnectSrcObject(o));
        // Filters the full list by hand. It yields x, o or o, x depending on which link was
        // removed, and the view must show the same.
        std::vector<KFbxObject*> inFullList;
        for (int i = 0; i < p->GetSrcObjectCount(); ++i)
            if (p->GetSrcObject(i)->IsRuntime(cls)) inFullList.push_back(p->GetSrcObject(i));
        std::vector<KFbxObject*> inView;
        for (int i = 0; i < p->GetSrcObjectCount(cls); ++i) inView.push_back(p->GetSrcObject(cls, i));
        EXPECT_EQ(inView, inFullList);
        // The destination side of o keeps one link to p, and its view agrees.
        EXPECT_EQ(o->GetDstObjectCount(), 1);
        EXPECT_EQ(o->GetDstObject<KFbxNode>(0), p);
    }
}

TEST_F(Conn, SelfLinksDuplicatesAndDocumentRefusal) {
    KFbxNode* n = KFbxNode::Create(m, "n");
    KFbxObject* o = KFbxObject::Create(m, "o");
    EXPECT_FALSE(n->ConnectSrcObject(n));
    EXPECT_FALSE(n->ConnectSrcObject(nullptr));
    EXPECT_TRUE(n->ConnectSrcObject(o));
    // Linking the same pair again is allowed and adds a second link on both ends, unlike
    // membership in a scene, which is refused the second time.
    EXPECT_TRUE(n->ConnectSrcObject(o));
    EXPECT_EQ(n->GetSrcObjectCount(), 2);
    EXPECT_EQ(o->GetDstObjectCount(), 2);
    KFbxScene* s = KFbxScene::Create(m, "s");
    // A new scene is not empty, so the count is compared with this start value and not with zero.
    const int members = s->GetMemberCount();
    EXPECT_TRUE(s->AddMember(o));
    EXPECT_FALSE(s->AddMember(o));
    EXPECT_EQ(s->GetMemberCount(), members + 1);
    EXPECT_EQ(o->GetDocument(), s);
    EXPECT_EQ(o->GetScene(), s);
}

TEST_F(Conn, ClassFilterUsesTheRuntimeClass) {
    KFbxNode* n = KFbxNode::Create(m, "n");
    KFbxNode* child = KFbxNode::Create(m, "child");
    // This class has no C++ type of its own, so only the runtime class can tell attr from any
    // other KFbxObject.
    kFbxClassId custom = m->RegisterFbxClass("TestRuntimeAttribute", KFbxObject::ClassId, nullptr);
    KFbxObject* attr = m->CreateObject(custom, "attr");
    ASSERT_NE(attr, nullptr);
    n->AddChild(child);
    n->ConnectSrcObject(attr);
    EXPECT_EQ(n->GetSrcObjectCount(custom), 1);
    EXPECT_EQ(n->GetSrcObject(custom, 0), attr);
    EXPECT_EQ(n->GetSrcObjectCount<KFbxNode>(), 1);
    EXPECT_EQ(n->GetSrcObjectCount(KFbxObject::ClassId), 2);
    EXPECT_EQ(attr->GetDstObject<KFbxNode>(0), n);
    // An invalid class id matches nothing; it does not mean "no filter".
    EXPECT_EQ(n->GetSrcObjectCount(kFbxClassId()), 0);
}

TEST_F(Conn, NotificationsAndRefusals) {
    TestListener* l = TestListener::Create(m, "l");
    KFbxObject* o = KFbxObject::Create(m, "o");
    ASSERT_TRUE(l->ConnectSrcObject(o));
    // One connect reaches the listener as three events, and the disconnect below as three others,
    // in this fixed order.
    EXPECT_EQ(l->mKinds, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(l->GetChangeCount(), 1u);
    l->mKinds.clear();
    ASSERT_TRUE(l->DisconnectSrcObject(o));
    EXPECT_EQ(l->mKinds, (std::vector<int>{3, 4, 5}));
    l->mClosed = true;
    EXPECT_FALSE(l->ConnectSrcObject(o));
    EXPECT_EQ(l->GetSrcObjectCount(), 0);
    EXPECT_TRUE(o->ConnectSrcObject(l));  // as a source it still connects
    EXPECT_FALSE(o->DisconnectSrcObject(l));  // refused
    EXPECT_TRUE(o->IsConnectedSrcObject(l));
    // Destruction disconnects even a refusing object.
    l->Destroy();
    EXPECT_EQ(o->GetSrcObjectCount(), 0);
}

TEST_F(Conn, PropertyConnections) {
    KFbxObject* mat = KFbxObject::Create(m, "mat");
    KFbxProperty diffuse = KFbxProperty::Create(mat, "DiffuseColor", DTColor3);
    KFbxObject* t1 = KFbxObject::Create(m, "t1");
    KFbxObject* t2 = KFbxObject::Create(m, "t2");
    EXPECT_EQ(diffuse.GetSrcObjectCount(), 0);
    EXPECT_TRUE(diffuse.ConnectSrcObject(t1));
    EXPECT_TRUE(diffuse.ConnectSrcObject(t2));
    EXPECT_EQ(diffuse.GetSrcObjectCount(), 2);
    EXPECT_EQ(diffuse.GetSrcObject(1), t2);
    EXPECT_EQ(t1->GetDstPropertyCount(), 1);
    // Handles compare equal when they refer to the same property, so the far end can be checked
    // without comparing names.
    EXPECT_EQ(t1->GetDstProperty(0), diffuse);
    EXPECT_EQ(t1->GetDstObjectCount(), 0);  // a property end is not an object
    EXPECT_TRUE(diffuse.IsConnectedSrcObject(t2));
    // Property to property.
    KFbxObject* other = KFbxObject::Create(m, "other");
    KFbxProperty src = KFbxProperty::Create(other, "Src", DTNumber);
    EXPECT_TRUE(diffuse.ConnectSrcProperty(src));
    EXPECT_EQ(diffuse.GetSrcPropertyCount(), 1);
    EXPECT_EQ(diffuse.GetSrcProperty(0), src);
    EXPECT_EQ(src.GetDstProperty(0), diffuse);
    EXPECT_EQ(diffuse.GetSrcObjectCount(), 2);
    // After disconnecting all sources the counts are 0 and lookups empty.
    EXPECT_TRUE(diffuse.DisconnectAllSrcObject());
    EXPECT_EQ(diffuse.GetSrcObjectCount(), 0);
    EXPECT_EQ(diffuse.GetSrcPropertyCount(), 0);
    EXPECT_EQ(diffuse.GetSrcObject(0), nullptr);
    EXPECT_EQ(t1->GetDstPropertyCount(), 0);
    // Destroying an object removes its property links from the other ends.
    diffuse.ConnectSrcObject(t1);
    // The links hang on a property of mat, not on mat itself, and must still vanish from t1.
    mat->Destroy();
    EXPECT_EQ(t1->GetDstPropertyCount(), 0);
}

TEST_F(Conn, MembershipFollowsTheHierarchy) {
    KFbxScene* s = KFbxScene::Create(m, "s");
    KFbxNode* n = KFbxNode::Create(m, "n");
    KFbxNode* child = KFbxNode::Create(m, "child");
    KFbxObject* stuff = KFbxObject::Create(m, "stuff");
    KFbxObject* onProperty = KFbxObject::Create(m, "onProperty");
    n->AddChild(child);
    child->ConnectSrcObject(stuff);
    n->FindProperty("Lcl Translation").ConnectSrcObject(onProperty);
    EXPECT_EQ(n->GetDocument(), nullptr);
    // The subtree was linked while it belonged to no document. This one call brings in n, its
    // child, the source of the child and the object on a property of n.
    s->GetRootNode()->AddChild(n);
    for (KFbxObject* o : {static_cast<KFbxObject*>(n), static_cast<KFbxObject*>(child), stuff, onProperty}) {
        EXPECT_TRUE(s->IsMember(o)) << o->GetName();
        EXPECT_EQ(o->GetScene(), s);
    }
    // The 2 are members a new scene already has; the 4 are the objects checked above.
    EXPECT_EQ(s->GetMemberCount(), 2 + 4);
    // Later sources of a member join as well.
    KFbxObject* late = KFbxObject::Create(m, "late");
    child->ConnectSrcObject(late);
    EXPECT_TRUE(s->IsMember(late));
    // Moving within the scene does not add it twice.
    s->GetRootNode()->AddChild(child);
    EXPECT_EQ(s->GetMemberCount(), 2 + 5);
}
