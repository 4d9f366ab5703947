/*
 * Keeps the elements of one layer in three slot arrays and creates, replaces, copies, measures and
 * streams them. Slot turns a type number and the uvSet flag into a reference to one array entry,
 * and the single-element operations work through it. The layer owns what its slots hold, and one
 * element may fill several slots of the same layer. Code that empties or replaces a slot therefore
 * updates it first and destroys the element only if InUse finds it nowhere else.
 * DetachLayerElementOfType is the exception: it gives the element up undestroyed.
 */
#include "fbx/scene/KFbxLayer.h"

#include <cstring>
#include <typeinfo>

#include "fbx/scene/KFbxLayerContainer.h"

namespace fbx {

namespace {
// Per thread: writing it is how Slot answers "no such slot", and layers are read on many threads.
thread_local KFbxLayerElement* g_noSlot = nullptr;

// Whether an element may fill a slot of a type.
bool FitsSlot(const KFbxLayerElement* e, int type, bool uvSet) {
    // Null fits any slot, which lets SetLayerElementOfType empty one.
    if (!e) return true;
    // A texture type number stands for two slots, a texture and a UV set, so uvSet decides which
    // class is accepted.
    if (KFbxLayerElement::IsTextureType(type))
        return uvSet ? dynamic_cast<const KFbxLayerElementUV*>(e) != nullptr
                     : dynamic_cast<const KFbxLayerElementTexture*>(e) != nullptr;
    switch (type) {
        case 1: return dynamic_cast<const KFbxLayerElementNormal*>(e);
        case 2: return dynamic_cast<const KFbxLayerElementBinormal*>(e);
        case 3: return dynamic_cast<const KFbxLayerElementTangent*>(e);
        case 4: return dynamic_cast<const KFbxLayerElementMaterial*>(e);
        case 5: return dynamic_cast<const KFbxLayerElementPolygonGroup*>(e);
        case 6: return dynamic_cast<const KFbxLayerElementUV*>(e);
        case 7: return dynamic_cast<const KFbxLayerElementVertexColor*>(e);
        case 8: return dynamic_cast<const KFbxLayerElementSmoothing*>(e);
        // Both types hold the same class; CreateLayerElementOfType makes them with false and true.
        case 9: case 10: return dynamic_cast<const KFbxLayerElementCrease*>(e);
        case 11: return dynamic_cast<const KFbxLayerElementHole*>(e);
        case 12: return dynamic_cast<const KFbxLayerElementUserData*>(e);
        case 13: return dynamic_cast<const KFbxLayerElementVisibility*>(e);
        default: return false;
    }
}
}  // namespace

KFbxLayer::KFbxLayer(KFbxLayerContainer& owner) : mOwner(owner) {}

KFbxLayer::~KFbxLayer() { Clear(); }

// Returns a reference so that callers can read and replace the entry alike. uvSet has no effect on
// types 1 to 13.
KFbxLayerElement*& KFbxLayer::Slot(int type, bool uvSet) {
    // A caller may have written through the reference it got for an unknown type, so the dummy is
    // reset on each call to read as empty.
    g_noSlot = nullptr;
    if (type >= 1 && type <= 13) return mElements[type];
    if (KFbxLayerElement::IsTextureType(type)) {
        const int i = type - KFbxLayerElement::kTextureTypeFirst;
        if (!uvSet) return mTextures[i];
        if (i == 0) return mElements[KFbxLayerElement::eUV];  // the diffuse UV set is the UV element
        return mUVSets[i];
    }
    return g_noSlot;
}

KFbxLayerElement* KFbxLayer::GetLayerElementOfType(int type, bool uvSet) const {
    return const_cast<KFbxLayer*>(this)->Slot(type, uvSet);
}

KFbxLayerElementUV* KFbxLayer::GetUVs(int textureType) const {
    return static_cast<KFbxLayerElementUV*>(GetLayerElementOfType(textureType, true));
}

KFbxLayerElementTexture* KFbxLayer::GetTextures(int textureType) const {
    // Slot would answer type 1 with the normal element, and the cast below would then be wrong.
    if (!KFbxLayerElement::IsTextureType(textureType)) return nullptr;
    return static_cast<KFbxLayerElementTexture*>(GetLayerElementOfType(textureType, false));
}

bool KFbxLayer::InUse(const KFbxLayerElement* e) const {
    if (!e) return false;
    for (auto* x : mElements)
        if (x == e) return true;
    for (auto* x : mTextures)
        if (x == e) return true;
    for (auto* x : mUVSets)
        if (x == e) return true;
    return false;
}

// All refusals come before the first change, so false means the layer is as it was. On success the
// layer takes the element over and the one it replaces is destroyed unless another slot still
// holds it.
bool KFbxLayer::SetLayerElementOfType(KFbxLayerElement* element, int type, bool uvSet) {
    if (!(type >= 1 && type <= 13) && !KFbxLayerElement::IsTextureType(type)) return false;
    if (!FitsSlot(element, type, uvSet)) return false;
    // A layer destroys its elements, so an element in a slot of another layer of
    // the same container cannot fill one here as well (it would be destroyed twice).
    if (element) {
        for (int i = 0; i < mOwner.GetLayerCount(); ++i) {
            const KFbxLayer* other = mOwner.GetLayer(i);
            if (other && other != this && other->InUse(element)) return false;
        }
    }
    KFbxLayerElement*& slot = Slot(type, uvSet);
    KFbxLayerElement* old = slot;
    // Setting the same element again must stop here, before the ownership and destroy steps.
    if (old == element) return true;
    // The slot is overwritten before InUse is asked; otherwise old would be found in its own slot
    // and never destroyed.
    slot = element;
    if (element) {
        if (element->GetOwner() != &mOwner) element->SetOwner(&mOwner);
    }
    if (old && !InUse(old)) old->Destroy();
    return true;
}

// Returns the element already in the slot, if there is one, so repeated calls neither replace nor
// duplicate it.
KFbxLayerElement* KFbxLayer::CreateLayerElementOfType(int type, bool uvSet) {
    if (!(type >= 1 && type <= 13) && !KFbxLayerElement::IsTextureType(type)) return nullptr;
    KFbxLayerElement*& slot = Slot(type, uvSet);
    if (slot) return slot;
    KFbxLayerElement* e = nullptr;
    if (KFbxLayerElement::IsTextureType(type)) {
        e = uvSet ? static_cast<KFbxLayerElement*>(KFbxLayerElementUV::Create(&mOwner, ""))
                  : static_cast<KFbxLayerElement*>(KFbxLayerElementTexture::Create(&mOwner, ""));
    } else {
        switch (type) {
            case 1: e = KFbxLayerElementNormal::Create(&mOwner, ""); break;
            case 2: e = KFbxLayerElementBinormal::Create(&mOwner, ""); break;
            case 3: e = KFbxLayerElementTangent::Create(&mOwner, ""); break;
            case 4: e = KFbxLayerElementMaterial::Create(&mOwner, ""); break;
            case 5: e = KFbxLayerElementPolygonGroup::Create(&mOwner, ""); break;
            case 6: e = KFbxLayerElementUV::Create(&mOwner, ""); break;
            case 7: e = KFbxLayerElementVertexColor::Create(&mOwner, ""); break;
            case 8: e = KFbxLayerElementSmoothing::Create(&mOwner, ""); break;
            case 9: e = KFbxLayerElementCrease::Create(&mOwner, "", false); break;
            case 10: e = KFbxLayerElementCrease::Create(&mOwner, "", true); break;
            case 11: e = KFbxLayerElementHole::Create(&mOwner, ""); break;
            // The slot is empty at this point, so the caller gets null.
            case 12: return slot;  // user data is made with its channel list
            case 13: e = KFbxLayerElementVisibility::Create(&mOwner, ""); break;
            default: return nullptr;
        }
    }
    slot = e;
    return e;
}

// Clears this one slot only; an element that also fills another slot stays there. An unknown type
// gives null.
KFbxLayerElement* KFbxLayer::DetachLayerElementOfType(int type, bool uvSet) {
    KFbxLayerElement*& slot = Slot(type, uvSet);
    KFbxLayerElement* e = slot;
    slot = nullptr;
    return e;
}

void KFbxLayer::DestroyLayerElementOfType(int type, bool uvSet) {
    KFbxLayerElement* e = DetachLayerElementOfType(type, uvSet);
    if (e && !InUse(e)) e->Destroy();
}

// Each distinct element is collected once and every slot nulled before the first Destroy, so a
// shared element is not destroyed twice and no slot points to a dead one meanwhile.
void KFbxLayer::Clear() {
    std::vector<KFbxLayerElement*> all;
    auto take = [&](KFbxLayerElement*& e) {
        if (e) {
            bool seen = false;
            for (auto* x : all) seen = seen || x == e;
            if (!seen) all.push_back(e);
            e = nullptr;
        }
    };
    for (auto& e : mElements) take(e);
    for (auto& e : mTextures) take(e);
    for (auto& e : mUVSets) take(e);
    for (auto* e : all) e->Destroy();
}

// Replaces the content by clones owned by this layer's container. An element that fills two slots
// of the source becomes two separate clones here. After a failed copy the rest are still copied,
// and the result is false.
bool KFbxLayer::CopyFrom(const KFbxLayer& other) {
    // Clear would otherwise destroy the very elements to be copied.
    if (&other == this) return true;
    Clear();
    bool ok = true;
    auto copyOne = [&](const KFbxLayerElement* src) -> KFbxLayerElement* {
        KFbxLayerElement* e = src->CloneEmpty();
        e->SetOwner(&mOwner);
        // The copy stands left of the &&, so it runs even after an earlier failure.
        ok = e->CopyFrom(*src) && ok;
        return e;
    };
    for (int t = 1; t <= 13; ++t)
        if (other.mElements[t]) mElements[t] = copyOne(other.mElements[t]);
    for (int i = 0; i < KFbxLayerElement::kTextureTypeCount; ++i) {
        if (other.mTextures[i]) mTextures[i] = copyOne(other.mTextures[i]);
        // Index 0 is skipped because Slot keeps the diffuse UV set in mElements, copied by the
        // loop above.
        if (i > 0 && other.mUVSets[i]) mUVSets[i] = copyOne(other.mUVSets[i]);
    }
    return ok;
}

// An element in several slots is counted once.
std::size_t KFbxLayer::MemorySize() const {
    std::size_t s = sizeof(*this);
    std::vector<const KFbxLayerElement*> seen;
    auto add = [&](const KFbxLayerElement* e) {
        if (!e) return;
        for (auto* x : seen)
            if (x == e) return;
        seen.push_back(e);
        s += e->MemorySize();
    };
    for (auto* e : mElements) add(e);
    for (auto* e : mTextures) add(e);
    for (auto* e : mUVSets) add(e);
    return s;
}

// Each slot is written as a 4-byte type in the machine's byte order, a presence byte and, if that
// is 1, the element's content. Texture types write two such records, texture first, then UV set.
// The UV element thus appears twice, under its own type and as the diffuse UV set.
bool KFbxLayer::ContentWriteTo(std::vector<unsigned char>& out) const {
    auto one = [&](int type, bool uv) {
        std::uint32_t t = static_cast<std::uint32_t>(type);
        unsigned char b[4];
        std::memcpy(b, &t, 4);
        out.insert(out.end(), b, b + 4);
        const KFbxLayerElement* e = GetLayerElementOfType(type, uv);
        // User data is not streamed (its channel list is not part of the element content).
        if (type == KFbxLayerElement::eUSER_DATA) e = nullptr;
        out.push_back(e ? 1 : 0);
        return !e || e->ContentWriteTo(out);
    };
    for (int t = 1; t <= 29; ++t) {
        if (!one(t, false)) return false;
        if (KFbxLayerElement::IsTextureType(t) && !one(t, true)) return false;
    }
    return true;
}

// Must walk the slots in the order ContentWriteTo uses. A failure leaves p and the elements read
// so far as they are.
bool KFbxLayer::ContentReadFrom(const unsigned char*& p, const unsigned char* end) {
    auto one = [&](int type, bool uv) {
        // Five bytes are the type and the presence byte.
        if (end - p < 5) return false;
        std::uint32_t t;
        std::memcpy(&t, p, 4);
        p += 4;
        const unsigned char present = *p++;
        // A different type means reader and data are out of step, so reading stops.
        if (t != static_cast<std::uint32_t>(type)) return false;
        if (!present) return true;
        // For the second record of the UV element this returns the one already made, which is then
        // read again.
        KFbxLayerElement* e = CreateLayerElementOfType(type, uv);
        return e && e->ContentReadFrom(p, end);
    };
    for (int t = 1; t <= 29; ++t) {
        if (!one(t, false)) return false;
        if (KFbxLayerElement::IsTextureType(t) && !one(t, true)) return false;
    }
    return true;
}

}  // namespace fbx
