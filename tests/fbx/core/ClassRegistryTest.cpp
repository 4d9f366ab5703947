// Classes declared and registered outside the core, the way other layers do it.
#include "fbx/core/KFbxObject.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

namespace fbx {

// A material-like hierarchy: TestPhong derives from TestMaterial, not from TestLambert.
class TestMaterial : public KFbxObject {
    KFBXOBJECT_DECLARE(TestMaterial, KFbxObject)
protected:
    TestMaterial(KFbxSdkManager& m, const char* name) : KFbxObject(m, name) {}
    // Each level calls its base first and stops if that fails, so an instance of TestPhong gets
    // ShadingModel before its own DiffuseColor and Shininess. The forceSet flag is handed on
    // unchanged at each level.
    bool ConstructProperties(bool forceSet) override {
        if (!KFbxObject::ConstructProperties(forceSet)) return false;
        KFbxCreateTypedProperty(this, "ShadingModel", DTString, std::string("unknown"), forceSet);
        return true;
    }
};
class TestLambert : public TestMaterial {
    KFBXOBJECT_DECLARE(TestLambert, TestMaterial)
protected:
    TestLambert(KFbxSdkManager& m, const char* name) : TestMaterial(m, name) {}
    bool ConstructProperties(bool forceSet) override {
        if (!TestMaterial::ConstructProperties(forceSet)) return false;
        KFbxCreateTypedProperty(this, "DiffuseColor", DTColor3, fbxDouble3(0.8, 0.8, 0.8), forceSet,
                                KFbxPropertyFlags::eANIMATABLE);
        return true;
    }
};
// It repeats the DiffuseColor of TestLambert instead of inheriting it, so that having the same
// property cannot be mistaken for being the same class.
class TestPhong : public TestMaterial {
    KFBXOBJECT_DECLARE(TestPhong, TestMaterial)
protected:
    TestPhong(KFbxSdkManager& m, const char* name) : TestMaterial(m, name) {}
    bool ConstructProperties(bool forceSet) override {
        if (!TestMaterial::ConstructProperties(forceSet)) return false;
        KFbxCreateTypedProperty(this, "DiffuseColor", DTColor3, fbxDouble3(0.8, 0.8, 0.8), forceSet);
        // The tests of template values depend on this 20.0: they read it through instances, change
        // it on the class and expect it back after a reset.
        KFbxCreateTypedProperty(this, "Shininess", DTNumber, 20.0, forceSet);
        return true;
    }
};
// Abstract class: registered without a creation function.
class TestAbstract : public KFbxObject {
    KFBXOBJECT_DECLARE(TestAbstract, KFbxObject)
protected:
    TestAbstract(KFbxSdkManager& m, const char* name) : KFbxObject(m, name) {}
};
// Two classes sharing one FBX type: the first registered wins the type lookup, and the
// creator of the first is replaced by the one of the second.
class TestCurve : public KFbxObject {
    KFBXOBJECT_DECLARE(TestCurve, KFbxObject)
protected:
    TestCurve(KFbxSdkManager& m, const char* name) : KFbxObject(m, name) {}
};
// It has to derive from TestCurve: the override below makes it stand in for that class, and a
// typed create of TestCurve accepts the result only if it is one in C++ terms.
class TestCurveImpl : public TestCurve {
    KFBXOBJECT_DECLARE(TestCurveImpl, TestCurve)
protected:
    TestCurveImpl(KFbxSdkManager& m, const char* name) : TestCurve(m, name) {}
};

// The first string is the FBX type and the last one the name prefix. An empty string means the
// class has none of its own, and lookups that climb take it from the parent: TestPhong reads
// "TestMaterialType" and "TestMaterial::" that way.
KFBXOBJECT_IMPLEMENT(TestMaterial, "TestMaterialType", "", "TestMaterial::")
KFBXOBJECT_IMPLEMENT(TestLambert, "", "", "")
KFBXOBJECT_IMPLEMENT(TestPhong, "", "", "")
KFBXOBJECT_IMPLEMENT_ABSTRACT(TestAbstract, "TestAbstractType", "", "")
KFBXOBJECT_IMPLEMENT(TestCurve, "TestCurveType", "", "TestCurve::")
KFBXOBJECT_IMPLEMENT(TestCurveImpl, "TestCurveType", "", "")

// Programs add their classes explicitly, before the first manager builds the registry.
static void RegisterTestClasses() {
    // The initialiser of a local static runs once per process, so the definitions are added a
    // single time although SetUp calls this before each test of the fixture.
    static const bool once = [] {
        // Parents stand ahead of their children, and TestCurve ahead of TestCurveImpl. The lookup
        // of the shared type "TestCurveType" expects TestCurve, so swapping these two would change
        // its result.
        for (const auto& def : {TestMaterial::Definition(), TestLambert::Definition(), TestPhong::Definition(),
                                TestAbstract::Definition(), TestCurve::Definition(), TestCurveImpl::Definition()})
            detail::AddClassDefinition(def);
        detail::AddCreatorOverride("TestCurve", "TestCurveImpl");
        return true;
    }();
    (void)once;
}

}  // namespace fbx

using namespace fbx;

namespace {
// Gives each test its own manager. If creation fails, the fatal assertion keeps the test body from
// running, but TearDown still runs, hence its null check.
struct Registry : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    void SetUp() override {
        RegisterTestClasses();
        m = KFbxSdkManager::Create();
        ASSERT_NE(m, nullptr);
    }
    // A test that destroys m itself must leave null or another live manager in it, otherwise the
    // same manager would be destroyed twice.
    void TearDown() override { if (m) m->Destroy(); }
};
}  // namespace

TEST_F(Registry, PhongIsAMaterialButNotALambert) {
    TestPhong* phong = TestPhong::Create(m, "p");
    ASSERT_NE(phong, nullptr);
    EXPECT_TRUE(phong->Is(TestMaterial::ClassId));
    EXPECT_TRUE(phong->Is(KFbxObject::ClassId));
    EXPECT_FALSE(phong->Is(TestLambert::ClassId));
    EXPECT_TRUE(phong->IsRuntime(TestPhong::ClassId));
    EXPECT_FALSE(TestLambert::ClassId.Is(TestPhong::ClassId));
}

TEST_F(Registry, TypeNamesAndPrefixesInheritAlongTheParentChain) {
    // The argument says whether an empty type may be taken from the parents. TestPhong was
    // registered with "", so true climbs to TestMaterial and false returns the class's own empty
    // string.
    EXPECT_STREQ(TestPhong::ClassId.GetFbxFileTypeName(true), "TestMaterialType");
    EXPECT_STREQ(TestPhong::ClassId.GetFbxFileTypeName(false), "");
    EXPECT_STREQ(TestPhong::ClassId.GetObjectTypePrefix(), "TestMaterial::");
    EXPECT_STREQ(KFbxNode::ClassId.GetFbxFileTypeName(), "Model");
    EXPECT_STREQ(KFbxNode::ClassId.GetObjectTypePrefix(), "Model::");
    EXPECT_STREQ(KFbxScene::ClassId.GetParent().GetName(), "KFbxDocument");
}

TEST_F(Registry, LookupsByNameAndByFbxType) {
    EXPECT_EQ(m->FindClass("TestPhong"), TestPhong::ClassId);
    EXPECT_FALSE(m->FindClass("NoSuchClass").IsValid());
    EXPECT_EQ(m->FindFbxFileClass("Model", ""), KFbxNode::ClassId);
    EXPECT_EQ(m->FindFbxFileClass("Scene"), KFbxScene::ClassId);
    // The second string takes part in the match: "Model" with "" finds the node class, but with
    // "Other" there is no fallback to it.
    EXPECT_FALSE(m->FindFbxFileClass("Model", "Other").IsValid());
    // Shared type name: the first registered class wins.
    EXPECT_EQ(m->FindFbxFileClass("TestCurveType"), TestCurve::ClassId);
    // Core classes come in the standard order, KFbxObject first.
    EXPECT_EQ(m->GetClass(0), KFbxObject::ClassId);
}

TEST_F(Registry, CreatorOverrideYieldsTheReplacingClass) {
    KFbxObject* o = m->CreateObject(TestCurve::ClassId, "c");
    ASSERT_NE(o, nullptr);
    // The two ids part ways under an override: GetClassId names the C++ class that was built,
    // GetRuntimeClassId the class that was asked for.
    EXPECT_EQ(o->GetClassId(), TestCurveImpl::ClassId);
    EXPECT_EQ(o->GetRuntimeClassId(), TestCurve::ClassId);
    // The typed create still answers, since the replacement is a subclass.
    EXPECT_NE(TestCurve::Create(m, "c2"), nullptr);
}

TEST_F(Registry, AbstractClassesAndTypedCreateOfAnAncestorObject) {
    // No creation function on TestAbstract: the nearest ancestor (KFbxObject) makes it.
    KFbxObject* o = m->CreateObject(TestAbstract::ClassId, "a");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetClassId(), KFbxObject::ClassId);
    // The object is a plain KFbxObject in C++, yet it carries the requested class as its runtime
    // class, so IsRuntime answers yes.
    EXPECT_TRUE(o->IsRuntime(TestAbstract::ClassId));
    // The typed create refuses: the object is not a TestAbstract in C++ terms.
    const int before = m->GetObjectCount();
    EXPECT_EQ(TestAbstract::Create(m, "b"), nullptr);
    // Refusing must not leave an extra object in the manager, so the count has to equal the one
    // taken before the call.
    EXPECT_EQ(m->GetObjectCount(), before);
    EXPECT_EQ(m->CreateObject(kFbxClassId(), "x"), nullptr);
}

TEST_F(Registry, CreateByFbxTypeAndRuntimeRegistration) {
    KFbxObject* n = m->CreateObjectByFbxType("Model", "", "Model::n");
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->Is(KFbxNode::ClassId));
    // An unknown FBX type gives null; it does not fall back to a plain KFbxObject.
    EXPECT_EQ(m->CreateObjectByFbxType("Nope", "", "x"), nullptr);

    // No creation function is given, so the object is made the way its parent class makes one. The
    // DiffuseColor found at the end proves that the properties of TestLambert were constructed.
    kFbxClassId custom = m->RegisterFbxClass("MyRuntimeClass", TestLambert::ClassId, nullptr, "MyType", "Sub");
    ASSERT_TRUE(custom.IsValid());
    // The name alone decides: the second call passes another parent, still gets the first id back,
    // and the class remains a TestLambert in the checks below.
    EXPECT_EQ(m->RegisterFbxClass("MyRuntimeClass", KFbxObject::ClassId, nullptr), custom);  // unchanged
    EXPECT_EQ(m->FindFbxFileClass("MyType", "Sub"), custom);
    KFbxObject* o = m->CreateObject(custom, "r");
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->IsRuntime(custom));
    EXPECT_TRUE(o->IsRuntime(TestLambert::ClassId));
    EXPECT_TRUE(o->FindProperty("DiffuseColor").IsValid());
}

// Class ids stay valid as long as one manager lives, whichever was created first.
TEST_F(Registry, SecondManagerSharesTheRegistry) {
    KFbxSdkManager* second = KFbxSdkManager::Create();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->FindClass("TestPhong"), TestPhong::ClassId);
    m->Destroy();
    m = nullptr;
    EXPECT_TRUE(TestPhong::ClassId.IsValid());
    EXPECT_NE(TestPhong::Create(second, "still"), nullptr);
    // Hands the surviving manager to TearDown, which destroys it.
    m = second;
}

// Uses no fixture, because a manager held by one would keep the registry alive and the ids would
// never become invalid.
TEST(RegistryLifetime, ReleasedWithTheLastManagerAndRebuilt) {
    KFbxSdkManager* a = KFbxSdkManager::Create();
    ASSERT_TRUE(KFbxNode::ClassId.IsValid());
    a->Destroy();
    EXPECT_FALSE(KFbxNode::ClassId.IsValid());
    // Without a manager the typed create returns null, also while the class id is invalid.
    EXPECT_EQ(KFbxNode::Create(static_cast<KFbxSdkManager*>(nullptr), "x"), nullptr);
    KFbxSdkManager* b = KFbxSdkManager::Create();
    EXPECT_TRUE(KFbxNode::ClassId.IsValid());
    EXPECT_NE(KFbxNode::Create(b, "n"), nullptr);
    b->Destroy();
}

// Follows one value through both levels. The class default goes from 20 to 30 and both instances
// read 30; a then sets 5 while b still reads 30; a sets 30 again and is back to holding no value
// of its own.
TEST_F(Registry, TemplateValuesSeenThroughInstancesUntilSet) {
    TestPhong* a = TestPhong::Create(m, "a");
    TestPhong* b = TestPhong::Create(m, "b");
    KFbxProperty pa = a->FindProperty("Shininess"), pb = b->FindProperty("Shininess");
    ASSERT_TRUE(pa.IsValid());
    EXPECT_EQ(pa.Get<double>(), 20.0);
    // Reading a value does not copy it into the instance; it still comes from the class.
    EXPECT_FALSE(pa.IsValueOwned());
    // Changing the class default shows through every instance that did not set it.
    KFbxProperty classRoot = TestPhong::ClassId.GetRootClassDefaultPropertyHandle();
    ASSERT_TRUE(classRoot.IsValid());
    EXPECT_STREQ(classRoot.GetName(), "TestPhong");
    classRoot.Find("Shininess").Set(30.0);
    EXPECT_EQ(pa.Get<double>(), 30.0);
    EXPECT_TRUE(pa.Set(5.0));
    EXPECT_EQ(pa.Get<double>(), 5.0);
    EXPECT_EQ(pb.Get<double>(), 30.0);
    // Setting back to the template value drops the instance's own value.
    EXPECT_TRUE(pa.Set(30.0));
    EXPECT_FALSE(pa.IsValueOwned());
    // Setting the inherited value on an instance that holds none changes nothing.
    EXPECT_FALSE(pb.Set(30.0));
}

// The changed default of 99 must not outlive the instances. When the count falls from 1 to 0 the
// class default handle becomes invalid, and the next instance starts again from 20.
TEST(RegistryLifetime, TemplateIsResetWhenTheLastInstanceDies) {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    TestPhong* a = TestPhong::Create(m, "a");
    TestPhong::ClassId.GetRootClassDefaultPropertyHandle().Find("Shininess").Set(99.0);
    EXPECT_EQ(TestPhong::ClassId.GetInstanceCount(), 1);
    a->Destroy();
    EXPECT_EQ(TestPhong::ClassId.GetInstanceCount(), 0);
    EXPECT_FALSE(TestPhong::ClassId.GetRootClassDefaultPropertyHandle().IsValid());
    TestPhong* b = TestPhong::Create(m, "b");
    EXPECT_EQ(b->FindProperty("Shininess").Get<double>(), 20.0);
    m->Destroy();
}

TEST_F(Registry, StandardClassesOfOtherLayersFollowTheTable) {
    // Checked on the real classes when the layers that own them are part of the build.
    const kFbxClassId mesh = m->FindClass("KFbxMesh");
    const kFbxClassId phong = m->FindClass("KFbxSurfacePhong");
    // Mesh and phong must be registered, and a failure here ends the test. Cluster and camera are
    // checked only if they are found.
    ASSERT_TRUE(mesh.IsValid() && phong.IsValid()) << "scene classes missing from the registry";
    EXPECT_STREQ(mesh.GetFbxFileTypeName(true), "Geometry");
    EXPECT_STREQ(mesh.GetFbxFileTypeName(false), "");
    EXPECT_STREQ(mesh.GetObjectTypePrefix(), "Geometry::");
    EXPECT_TRUE(phong.Is(m->FindClass("KFbxSurfaceMaterial")));
    // The same rule as for the test classes above: phong is a material, but no lambert.
    EXPECT_FALSE(phong.Is(m->FindClass("KFbxSurfaceLambert")));
    const kFbxClassId cluster = m->FindClass("KFbxCluster");
    if (cluster.IsValid()) {
        EXPECT_STREQ(cluster.GetFbxFileTypeName(true), "SubDeformer");
    }
    const kFbxClassId camera = m->FindClass("KFbxCamera");
    if (camera.IsValid()) {
        EXPECT_STREQ(camera.GetObjectTypePrefix(), "NodeAttribute::");
    }
    // Registration follows the table order: a class comes after its parent and KFbxNode
    // after KFbxScene.
    int sceneAt = -1, nodeAt = -1;
    // GetClass counts in registration order, so the index of a class is its place in the table.
    for (int i = 0; i < m->GetClassCount(); ++i) {
        if (m->GetClass(i) == KFbxScene::ClassId) sceneAt = i;
        if (m->GetClass(i) == KFbxNode::ClassId) nodeAt = i;
    }
    EXPECT_LT(sceneAt, nodeAt);
}
