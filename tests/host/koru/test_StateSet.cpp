/*
 * Tests the render state container: storing modes and attributes, comparing two sets, merging a
 * child's state into accumulated state, and copying, plus a few attribute classes by themselves. A
 * mode is a value stored under a GL enum, an attribute is an object filed under its kind and
 * member number, and the AndModes setters fill in both. Texture state is kept per unit.
 * StateSet::compare goes by object identity when its flag is false and by contents when it is
 * true, and merge lets the OVERRIDE and PROTECTED bits decide which side survives.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "koru/BlendFunc.h"
#include "koru/CullFace.h"
#include "koru/Light.h"
#include "koru/Material.h"
#include "koru/StateSet.h"
#include "koru/TexEnvCombine.h"
#include "koru/TexGen.h"
#include "koru/TexMat.h"
#include "koru/Texture2D.h"

using koru::ref_ptr;
using koru::StateAttribute;
using koru::StateSet;

namespace {

TEST(StateSet, ModesAndAttributesWithAssociatedModes) {
    ref_ptr<StateSet> ss = new StateSet;
    // A mode that was never set reads as INHERIT, so callers cannot tell an absent entry from an
    // inherited one.
    EXPECT_EQ(ss->getMode(koru::gl::LIGHTING), StateAttribute::INHERIT);
    ss->setMode(koru::gl::LIGHTING, StateAttribute::OFF);
    EXPECT_EQ(ss->getMode(koru::gl::LIGHTING), StateAttribute::OFF);
    ss->setMode(koru::gl::LIGHTING, StateAttribute::INHERIT);  // INHERIT removes
    EXPECT_TRUE(ss->getModeList().empty());

    ref_ptr<koru::BlendFunc> blend = new koru::BlendFunc(koru::gl::SRC_ALPHA, koru::gl::ONE_MINUS_SRC_ALPHA);
    ss->setAttributeAndModes(blend.get(), StateAttribute::ON);
    EXPECT_EQ(ss->getAttribute(StateAttribute::BLENDFUNC), blend.get());
    // No call here names BLEND; the attribute supplies the mode that belongs to it, and the setter
    // stores the given value under that mode.
    EXPECT_EQ(ss->getMode(koru::gl::BLEND), StateAttribute::ON);

    ref_ptr<koru::Material> mat = new koru::Material;
    ss->setAttribute(mat.get());
    EXPECT_EQ(ss->getAttribute(StateAttribute::MATERIAL), mat.get());
    ss->removeAttribute(StateAttribute::MATERIAL);
    EXPECT_EQ(ss->getAttribute(StateAttribute::MATERIAL), nullptr);

    // Lights of different numbers coexist (member = light number).
    ref_ptr<koru::Light> l0 = new koru::Light(0);
    ref_ptr<koru::Light> l3 = new koru::Light(3);
    ss->setAttributeAndModes(l0.get());
    ss->setAttributeAndModes(l3.get());
    EXPECT_EQ(ss->getAttribute(StateAttribute::LIGHT, 0), l0.get());
    EXPECT_EQ(ss->getAttribute(StateAttribute::LIGHT, 3), l3.get());
    // Each light switches its own mode, LIGHT0 plus its number. No value was passed for l3, so
    // this also pins ON as the setter's default.
    EXPECT_EQ(ss->getMode(koru::gl::LIGHT0 + 3), StateAttribute::ON);
}

TEST(StateSet, TextureAttributesLiveOnTheirUnit) {
    ref_ptr<StateSet> ss = new StateSet;
    ref_ptr<koru::Texture2D> tex = new koru::Texture2D;
    ref_ptr<koru::TexGen> gen = new koru::TexGen(koru::TexGen::SPHERE_MAP);
    ss->setTextureAttributeAndModes(2, tex.get());
    ss->setTextureAttributeAndModes(2, gen.get());
    EXPECT_EQ(ss->getTextureAttribute(2, StateAttribute::TEXTURE), tex.get());
    // Unit 0 lies below the one in use and unit 7 beyond it. Both lookups must give null, whether
    // the unit has an empty slot or none at all.
    EXPECT_EQ(ss->getTextureAttribute(0, StateAttribute::TEXTURE), nullptr);
    EXPECT_EQ(ss->getTextureAttribute(7, StateAttribute::TEXTURE), nullptr);
    EXPECT_EQ(ss->getTextureMode(2, koru::gl::TEXTURE_2D), StateAttribute::ON);
    EXPECT_EQ(ss->getTextureMode(2, koru::gl::TEXTURE_GEN_S), StateAttribute::ON);
    // Sphere mapping generates only the S and T coordinates, so R must stay unset.
    EXPECT_EQ(ss->getTextureMode(2, koru::gl::TEXTURE_GEN_R), StateAttribute::INHERIT);
    EXPECT_EQ(ss->getAttribute(StateAttribute::TEXTURE), nullptr) << "not in the plain list";

    // A texture attribute given to the plain setter goes to unit 0; a plain
    // attribute given to a texture setter goes to the plain list.
    ref_ptr<koru::TexMat> texmat = new koru::TexMat(koru::Matrixd::scale(2, 2, 1));
    ss->setAttribute(texmat.get());
    EXPECT_EQ(ss->getTextureAttribute(0, StateAttribute::TEXMAT), texmat.get());
    ref_ptr<koru::CullFace> cull = new koru::CullFace;
    ss->setTextureAttributeAndModes(1, cull.get());
    EXPECT_EQ(ss->getAttribute(StateAttribute::CULLFACE), cull.get());
    EXPECT_EQ(ss->getMode(koru::gl::CULL_FACE), StateAttribute::ON);

    ss->setTextureAttribute(1000, tex.get());  // absurd unit: refused
    // The cap of 32 keeps a bad unit number, say from a damaged file, from growing the per-unit
    // lists.
    EXPECT_LE(ss->getNumTextureAttributeLists(), 32u);
}

TEST(StateSet, CompareByIdentityOrContents) {
    ref_ptr<koru::Material> m1 = new koru::Material;
    ref_ptr<koru::Material> m2 = new koru::Material;  // equal contents, other object
    ref_ptr<StateSet> a = new StateSet;
    ref_ptr<StateSet> b = new StateSet;
    a->setAttributeAndModes(m1.get());
    b->setAttributeAndModes(m2.get());
    EXPECT_NE(a->compare(*b, false), 0);
    EXPECT_EQ(a->compare(*b, true), 0);
    // Swapping the sides must flip the sign; an order that lacked this property could not be used
    // for sorting.
    EXPECT_EQ(a->compare(*b, false), -b->compare(*a, false)) << "antisymmetric";

    // The set b holds m2 itself and not a copy, so a change made through m2 shows up in the next
    // comparison.
    m2->setDiffuse(koru::Material::FRONT_AND_BACK, {1, 0, 0, 1});
    EXPECT_NE(a->compare(*b, true), 0);
    EXPECT_EQ(a->compare(*b, true), -b->compare(*a, true));

    // Same attribute object: equal either way.
    ref_ptr<StateSet> c = new StateSet;
    c->setAttributeAndModes(m1.get());
    EXPECT_EQ(a->compare(*c, false), 0);

    // Modes, override values, texture units and the hint all count.
    c->setMode(koru::gl::LIGHTING, StateAttribute::OFF);
    // Both sets hold m1, so the added LIGHTING entry is the only difference.
    EXPECT_NE(a->compare(*c, true), 0);
    ref_ptr<StateSet> d = new StateSet;
    d->setAttributeAndModes(m1.get(), StateAttribute::ON | StateAttribute::OVERRIDE);
    // The attribute object is the same again; what differs is the OVERRIDE bit stored with it and
    // its modes.
    EXPECT_NE(a->compare(*d, true), 0);
    ref_ptr<StateSet> e = new StateSet;
    e->setAttributeAndModes(m1.get());
    e->setRenderingHint(StateSet::TRANSPARENT_BIN);
    EXPECT_NE(a->compare(*e, true), 0);
    // The hint also chooses the render bin, so setting it changes the bin number without a
    // separate call.
    EXPECT_EQ(e->getBinNumber(), 10);
}

TEST(StateSet, EmptyComparesEqualToFresh) {
    ref_ptr<StateSet> fresh = new StateSet;
    ref_ptr<StateSet> used = new StateSet;
    used->setMode(koru::gl::BLEND, StateAttribute::ON);
    used->removeMode(koru::gl::BLEND);
    used->setTextureMode(3, koru::gl::TEXTURE_2D, StateAttribute::ON);
    used->removeTextureMode(3, koru::gl::TEXTURE_2D);  // leaves an empty unit slot
    // The emptied slot for unit 3 must count as absent. Comparing the number of unit lists would
    // wrongly tell the two sets apart.
    EXPECT_EQ(used->compare(*fresh, true), 0);
    EXPECT_TRUE(used->empty());
}

TEST(StateSet, CompareOrdersDifferentAttributeKinds) {
    ref_ptr<StateSet> a = new StateSet;
    ref_ptr<StateSet> b = new StateSet;
    a->setAttribute(new koru::Material);
    b->setAttribute(new koru::BlendFunc);
    // The sets have no attribute kind in common, so there are no contents to compare and the
    // result must come from the kinds themselves.
    int ab = a->compare(*b, true);
    EXPECT_NE(ab, 0);
    EXPECT_EQ(ab, -b->compare(*a, true));
}

struct MergeCase {
    // Becomes part of the test's name, so it must be unique within the table and use only
    // characters that googletest accepts there.
    const char* name;
    unsigned parent;   // value in the accumulated (parent) set, 0xffff = absent
    unsigned child;    // value in the merged (child) set
    unsigned expected;
};

class MergeModes : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeModes, OverrideAndProtected) {
    const MergeCase& c = GetParam();
    ref_ptr<StateSet> parent = new StateSet;
    ref_ptr<StateSet> child = new StateSet;
    // The marker skips the call altogether, so merge meets a parent with no entry for the mode.
    if (c.parent != 0xffff) parent->setMode(koru::gl::LIGHTING, c.parent);
    child->setMode(koru::gl::LIGHTING, c.child);
    // The result is written into parent, which stands for the state gathered so far on the way
    // down.
    parent->merge(*child);
    EXPECT_EQ(parent->getMode(koru::gl::LIGHTING), c.expected);
}

constexpr unsigned ON = StateAttribute::ON, OFF = StateAttribute::OFF, OVR = StateAttribute::OVERRIDE,
                   PROT = StateAttribute::PROTECTED;
// The surviving value keeps its flags. In protectedBeatsOverride the parent's OFF | OVR would hold
// against a plain ON, but PROTECTED on the child lets ON | PROT replace it. In childOverrideWins
// the parent has no OVERRIDE, so the child wins as usual and brings its own bit along for the
// levels below.
INSTANTIATE_TEST_SUITE_P(Table, MergeModes,
                         ::testing::Values(MergeCase{"absentTakesChild", 0xffff, ON, ON},
                                           MergeCase{"childWins", ON, OFF, OFF},
                                           MergeCase{"parentOverride", OFF | OVR, ON, OFF | OVR},
                                           MergeCase{"protectedBeatsOverride", OFF | OVR, ON | PROT, ON | PROT},
                                           MergeCase{"childOverrideWins", ON, OFF | OVR, OFF | OVR}),
                         [](const ::testing::TestParamInfo<MergeCase>& i) { return std::string(i.param.name); });

TEST(StateSet, MergeAttributesTexturesAndHint) {
    ref_ptr<koru::Material> parentMat = new koru::Material;
    ref_ptr<koru::Material> childMat = new koru::Material;
    ref_ptr<koru::Texture2D> tex = new koru::Texture2D;
    ref_ptr<StateSet> parent = new StateSet;
    ref_ptr<StateSet> child = new StateSet;
    parent->setAttributeAndModes(parentMat.get());
    child->setAttributeAndModes(childMat.get());
    child->setTextureAttributeAndModes(1, tex.get());
    child->setRenderingHint(StateSet::TRANSPARENT_BIN);

    // The clone shares the Material object but has lists of its own, so merging into acc cannot
    // change what parent holds.
    ref_ptr<StateSet> acc = new StateSet(*parent);  // shallow clone, as a traversal does
    acc->merge(*child);
    EXPECT_EQ(acc->getAttribute(StateAttribute::MATERIAL), childMat.get());
    EXPECT_EQ(acc->getTextureAttribute(1, StateAttribute::TEXTURE), tex.get());
    EXPECT_EQ(acc->getRenderingHint(), StateSet::TRANSPARENT_BIN);
    EXPECT_EQ(parent->getAttribute(StateAttribute::MATERIAL), parentMat.get()) << "the original is untouched";

    ref_ptr<StateSet> locked = new StateSet;
    locked->setAttributeAndModes(parentMat.get(), StateAttribute::ON | StateAttribute::OVERRIDE);
    locked->merge(*child);
    // Attributes follow the same rule as modes: OVERRIDE on the accumulated side holds against a
    // child that is not PROTECTED.
    EXPECT_EQ(locked->getAttribute(StateAttribute::MATERIAL), parentMat.get());

    // A child without a hint keeps the parent's.
    ref_ptr<StateSet> hinted = new StateSet;
    hinted->setRenderingHint(StateSet::TRANSPARENT_BIN);
    ref_ptr<StateSet> plain = new StateSet;
    hinted->merge(*plain);
    EXPECT_EQ(hinted->getRenderingHint(), StateSet::TRANSPARENT_BIN);
}

TEST(StateSet, DeepCopyClonesAttributes) {
    ref_ptr<StateSet> ss = new StateSet;
    ref_ptr<koru::Material> mat = new koru::Material;
    ss->setAttributeAndModes(mat.get());
    ref_ptr<StateSet> deep = new StateSet(*ss, koru::CopyOp::DEEP_COPY_STATEATTRIBUTES);
    EXPECT_NE(deep->getAttribute(StateAttribute::MATERIAL), mat.get());
    EXPECT_EQ(deep->compare(*ss, true), 0);
    // The cloned Material has the same contents but is another object, so only the comparison by
    // identity sees a difference.
    EXPECT_NE(deep->compare(*ss, false), 0);
}

TEST(Material, FacesDefaultsAndClamping) {
    ref_ptr<koru::Material> m = new koru::Material;
    EXPECT_EQ(m->getDiffuse(koru::Material::FRONT), koru::Vec4f(0.8f, 0.8f, 0.8f, 1.0f));
    m->setDiffuse(koru::Material::BACK, {0, 1, 0, 1});
    EXPECT_EQ(m->getDiffuse(koru::Material::FRONT), koru::Vec4f(0.8f, 0.8f, 0.8f, 1.0f));
    EXPECT_EQ(m->getDiffuse(koru::Material::BACK), koru::Vec4f(0, 1, 0, 1));
    // Once one face has been set by itself, the material must stop reporting a single value for
    // both faces.
    EXPECT_FALSE(m->getDiffuseFrontAndBack());
    // Exponents above OpenGL's 128 occur in files and must survive a round trip.
    const struct {
        float given;
        float stored;
    } shininess[] = {{20.0f, 20.0f}, {500.0f, 500.0f}, {0.0f, 0.0f}, {-3.0f, 0.0f}, {std::nanf(""), 0.0f}};
    // The limit works at the lower end only: 500 is kept, while -3 becomes 0. NaN needs care
    // because each ordered comparison with it is false, so a bare test for less than zero would
    // let it through.
    for (const auto& c : shininess) {
        m->setShininess(koru::Material::FRONT_AND_BACK, c.given);
        EXPECT_EQ(m->getShininess(koru::Material::FRONT), c.stored) << c.given;
        EXPECT_EQ(m->getShininess(koru::Material::BACK), c.stored) << c.given;
    }
    m->setTransparency(koru::Material::FRONT_AND_BACK, 0.25f);
    // Transparency is the complement of alpha, so 0.25 gives 1 - 0.25 = 0.75, and it is written to
    // both faces.
    EXPECT_FLOAT_EQ(m->getDiffuse(koru::Material::FRONT).a(), 0.75f);
    EXPECT_FLOAT_EQ(m->getDiffuse(koru::Material::BACK).a(), 0.75f);
}

TEST(TexEnvCombine, ContentsCompare) {
    ref_ptr<koru::TexEnvCombine> a = new koru::TexEnvCombine;
    ref_ptr<koru::TexEnvCombine> b = new koru::TexEnvCombine;
    EXPECT_EQ(a->compare(*b), 0);
    b->setCombine_RGB(koru::TexEnvCombine::INTERPOLATE);
    b->setSource2_RGB(koru::TexEnvCombine::CONSTANT);
    b->setConstantColor({0.5f, 0.5f, 0.5f, 0.5f});
    // This compare takes no flag and goes by contents: a and b were equal as separate objects
    // until the setters changed b.
    EXPECT_NE(a->compare(*b), 0);
    ref_ptr<koru::TexEnvCombine> c = new koru::TexEnvCombine(*b);
    EXPECT_EQ(c->compare(*b), 0);
    // The value read back is the plain GL number, so the cast puts both sides in the same unsigned
    // type.
    EXPECT_EQ(c->getCombine_RGB(), unsigned(koru::gl::INTERPOLATE));
}

} // namespace
