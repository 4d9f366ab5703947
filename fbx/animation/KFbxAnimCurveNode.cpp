/*
 * Animates a property through channels, one per component, each of which can have curves connected
 * to it. KFbxCreateCurveNode builds a node to fit the property, adds it to a layer and connects it
 * to the property, and the lookups later find it by those two links. Reads go through a cached
 * channel list, where a channel's first curve drives evaluation and a channel without a curve
 * supplies its stored value. GetKFCurveNode offers the same data as a KFCurveNode tree, which
 * borrows the curves' key containers and owns extra curves for channels that have none.
 */
#include "fbx/animation/KFbxAnimCurveNode.h"

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"

#include <cstring>
#include <string>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxAnimCurveNode, "AnimationCurveNode", "", "AnimCurveNode::")

namespace {

// Matrix channels are named by one hexadecimal digit, first index running slowest: element [2][3]
// is number 11 and gets the name "B".
const char* const kMatrixChannels[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                         "8", "9", "A", "B", "C", "D", "E", "F"};
const char* const kVectorChannels[4] = {"X", "Y", "Z", "W"};

constexpr std::uint32_t kChannelFlags = KFbxPropertyFlags::eANIMATABLE | KFbxPropertyFlags::eANIMATED;

bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Channel values of a property, by its base type; empty for a single channel.
int VectorComponents(const KFbxProperty& p, double out[16]) {
    // Returns how many entries of out were written. For 0 nothing is written, and
    // CreateTypedCurveNode makes one channel of the property's own type.
    switch (p.GetPropertyDataType().GetType()) {
    case eDOUBLE2: {
        const fbxDouble2 v = p.Get<fbxDouble2>();
        out[0] = v[0];
        out[1] = v[1];
        return 2;
    }
    case eDOUBLE3: {
        const fbxDouble3 v = p.Get<fbxDouble3>();
        for (int i = 0; i < 3; ++i) out[i] = v[i];
        return 3;
    }
    case eDOUBLE4: {
        const fbxDouble4 v = p.Get<fbxDouble4>();
        for (int i = 0; i < 4; ++i) out[i] = v[i];
        return 4;
    }
    case eDOUBLE44: {
        const fbxDouble44 m = p.Get<fbxDouble44>();
        for (int i = 0; i < 16; ++i) out[i] = m[i / 4][i % 4];
        return 16;
    }
    default: return 0;
    }
}

// Either the data type or the short node name can decide, so a plain vector property named "Lcl
// Rotation" still counts as a rotation. Quaternions are recognised by type alone.
int TransformKindOf(const KFbxProperty& p, const char* nodeName) {
    const KFbxDataType t = p.GetPropertyDataType();
    if (t == DTLocalTranslation || SameName(nodeName, "T")) return KFbxAnimCurveNode::eTRANSLATION;
    if (t == DTLocalRotation || SameName(nodeName, "R")) return KFbxAnimCurveNode::eROTATION;
    if (t == DTLocalQuaternion) return KFbxAnimCurveNode::eQUATERNION;
    if (t == DTLocalScaling || SameName(nodeName, "S")) return KFbxAnimCurveNode::eSCALING;
    return KFbxAnimCurveNode::eOTHER;
}

KFbxScene* SceneOf(const KFbxObject* o) { return o ? o->GetScene() : nullptr; }

bool CanAnimate(const KFbxProperty& p) {
    return p.IsValid() && !p.IsRoot() && p.GetFlag(KFbxPropertyFlags::eANIMATABLE);
}


}  // namespace

// Other names come back unchanged, including "T", "R" and "S", so applying the mapping twice gives
// the same result. KFbxGetCurve relies on that when it maps node names that are already short.
const char* KFbxAnimCurveNode::CurveNodeNameFor(const char* name) {
    if (!name) return "";
    if (std::strcmp(name, "Lcl Translation") == 0) return "T";
    if (std::strcmp(name, "Lcl Rotation") == 0) return "R";
    if (std::strcmp(name, "Lcl Scaling") == 0) return "S";
    return name;
}

void KFbxAnimCurveNode::Construct(const KFbxObject* from) {
    KFbxObject::Construct(from);
    KFbxProperty::Create(this, "d", DTCompound);
}

void KFbxAnimCurveNode::Destruct(bool recursive, bool dependents) {
    ReleaseKFCurveNode();
    mHints.clear();
    KFbxObject::Destruct(recursive, dependents);
}

// Derives the channels from the property's base type. A three-component "Lcl Translation" holding
// 1, 2, 3 becomes a node "T" with X = 1, Y = 2, Z = 3; a type without components gets one channel
// under the property's full name. Putting the node in a layer and connecting it to the property is
// left to KFbxCreateCurveNode.
KFbxAnimCurveNode* KFbxAnimCurveNode::CreateTypedCurveNode(const KFbxProperty& property, KFbxScene* scene) {
    if (!property.IsValid() || property.IsRoot() || !scene) return nullptr;
    const char* nodeName = CurveNodeNameFor(property.GetName());
    KFbxAnimCurveNode* node = KFbxAnimCurveNode::Create(scene, nodeName);
    if (!node) return nullptr;
    double values[16];
    const int n = VectorComponents(property, values);
    if (n == 16) {
        for (int i = 0; i < 16; ++i) node->AddChannel(kMatrixChannels[i], values[i]);
    } else if (n > 0) {
        for (int i = 0; i < n; ++i) node->AddChannel(kVectorChannels[i], values[i]);
    } else {
        node->AddChannel(property.GetName(), property.GetPropertyDataType(), property);
    }
    node->mChannelCountAtCreation = static_cast<unsigned char>(node->GetChannelsCount());
    node->mTransformKind = TransformKindOf(property, nodeName);
    return node;
}

// Rebuilds the list when it was marked invalid or the change count has moved. Each entry holds the
// channel property, its first connected curve and that curve's key container, which spares
// evaluation the connection lookups. The reference is to the one shared cache, so a later rebuild
// replaces the entries behind it.
const KFbxAnimCurveNode::ChannelCache& KFbxAnimCurveNode::Channels() const {
    if (mCache.valid && mCache.changeCount == GetChangeCount()) return mCache;
    mCache.channels.clear();
    const KFbxProperty d = GetChannels();
    const int n = d.IsValid() ? d.GetChildCount() : 0;
    for (int i = 0; i < n; ++i) {
        KFbxProperty c = d.GetChild(i);
        auto* curve = static_cast<KFbxAnimCurve*>(c.GetSrcObject(KFbxAnimCurve::ClassId, 0));
        mCache.channels.push_back({c, curve, curve ? curve->GetKFCurve() : nullptr});
    }
    mCache.changeCount = GetChangeCount();
    mCache.valid = true;
    return mCache;
}

unsigned KFbxAnimCurveNode::GetChannelsCount() const { return unsigned(Channels().channels.size()); }

int KFbxAnimCurveNode::GetChannelIndex(const char* name) const {
    // A null or empty name means the first channel, so callers need not know the name of a lone
    // channel. The 0 comes back even when there are no channels; GetChannel then answers an
    // invalid property.
    if (!name || !*name) return 0;
    const ChannelCache& c = Channels();
    for (std::size_t i = 0; i < c.channels.size(); ++i)
        if (SameName(c.channels[i].property.GetName(), name)) return int(i);
    return -1;
}

KFbxProperty KFbxAnimCurveNode::GetChannel(int index) const {
    const ChannelCache& c = Channels();
    if (index < 0 || index >= int(c.channels.size())) return KFbxProperty();
    return c.channels[std::size_t(index)].property;
}

KFbxProperty KFbxAnimCurveNode::GetChannel(const char* name) const {
    const int i = GetChannelIndex(name);
    return i < 0 ? KFbxProperty() : GetChannel(i);
}

double KFbxAnimCurveNode::GetChannelValue(const char* name, double def) const {
    const KFbxProperty c = GetChannel(name);
    double v = def;
    if (!c.IsValid() || !c.Get(v)) return def;
    return v;
}

double KFbxAnimCurveNode::GetChannelValue(int index, double def) const {
    const KFbxProperty c = GetChannel(index);
    double v = def;
    if (!c.IsValid() || !c.Get(v)) return def;
    return v;
}

bool KFbxAnimCurveNode::SetChannelValue(int index, double value) {
    KFbxProperty c = GetChannel(index);
    return c.IsValid() && c.Set(value, false);
}

KFbxProperty KFbxAnimCurveNode::AddChannel(const char* name, double value) {
    KFbxProperty d = GetChannels();
    if (!d.IsValid() || !name || !*name) return KFbxProperty();
    KFbxProperty c = KFbxProperty::Create(d, name, DTNumber);
    mCache.valid = false;
    if (!c.IsValid()) return c;
    c.ModifyFlags(kChannelFlags, true);
    c.Set(value, false);
    return c;
}

// Serves single-channel properties: the channel keeps the property's type and takes over its
// stored value as it is, instead of going through a double.
KFbxProperty KFbxAnimCurveNode::AddChannel(const char* name, const KFbxDataType& type, const KFbxProperty& from) {
    KFbxProperty d = GetChannels();
    if (!d.IsValid() || !name || !*name) return KFbxProperty();
    KFbxProperty c = KFbxProperty::Create(d, name, type.IsValid() ? type : DTNumber);
    mCache.valid = false;
    if (!c.IsValid()) return c;
    c.ModifyFlags(kChannelFlags, true);
    if (from.IsValid()) c.SetValue(from.GetStoredValue(), false);
    return c;
}

int KFbxAnimCurveNode::GetCurveCount(int channel, const char* curveNodeName) const {
    // A name other than this node's own redirects the question to a connected node of that name.
    // The nested call passes no name, so the search goes one level down.
    if (curveNodeName && *curveNodeName && !SameName(curveNodeName, GetName())) {
        const KFbxAnimCurveNode* sub = FindSrcObject<KFbxAnimCurveNode>(curveNodeName);
        return sub ? sub->GetCurveCount(channel) : 0;
    }
    const KFbxProperty c = GetChannel(channel);
    return c.IsValid() ? c.GetSrcObjectCount(KFbxAnimCurve::ClassId) : 0;
}

KFbxAnimCurve* KFbxAnimCurveNode::GetCurve(int channel, int index, const char* curveNodeName) const {
    if (curveNodeName && *curveNodeName && !SameName(curveNodeName, GetName())) {
        const KFbxAnimCurveNode* sub = FindSrcObject<KFbxAnimCurveNode>(curveNodeName);
        return sub ? sub->GetCurve(channel, index) : nullptr;
    }
    const ChannelCache& cache = Channels();
    if (channel < 0 || channel >= int(cache.channels.size())) return nullptr;
    if (index == 0) return cache.channels[std::size_t(channel)].curve;
    const KFbxProperty& c = cache.channels[std::size_t(channel)].property;
    return static_cast<KFbxAnimCurve*>(c.GetSrcObject(KFbxAnimCurve::ClassId, index));
}

bool KFbxAnimCurveNode::ConnectToChannel(KFbxAnimCurve* curve, int channel, bool putFirst) {
    KFbxProperty c = GetChannel(channel);
    if (!curve || !c.IsValid()) return false;
    if (!putFirst) return c.ConnectSrcObject(curve);
    // Reorders the sources by detaching them all and connecting the wanted curve before the rest,
    // because the first curve of a channel is the one Evaluate uses. The others keep their order,
    // so moving the third of three curves to the front gives 3, 1, 2. Leaving the curve out of
    // this list keeps it from being connected twice.
    std::vector<KFbxObject*> others;
    for (int i = 0; i < c.GetSrcObjectCount(); ++i)
        if (c.GetSrcObject(i) != curve) others.push_back(c.GetSrcObject(i));
    c.DisconnectAllSrcObject();
    bool ok = c.ConnectSrcObject(curve);
    for (KFbxObject* o : others) c.ConnectSrcObject(o);
    return ok;
}

bool KFbxAnimCurveNode::ConnectToChannel(KFbxAnimCurve* curve, const char* channel, bool putFirst) {
    const int i = GetChannelIndex(channel);
    return i >= 0 && ConnectToChannel(curve, i, putFirst);
}

KFbxAnimCurve* KFbxAnimCurveNode::CreateCurve(const char* /*curveNodeName*/, int channel) {
    KFbxProperty c = GetChannel(channel);
    KFbxScene* scene = SceneOf(this);
    if (!c.IsValid() || !scene) return nullptr;
    KFbxAnimCurve* curve = KFbxAnimCurve::Create(scene, "");
    if (!curve) return nullptr;
    ConnectToChannel(curve, channel);
    double v = 0.0;
    c.Get(v);
    // Seeds the new curve with the channel's current value, so that until a key is added it
    // evaluates to what the channel held, in float precision.
    curve->SetDefaultValue(float(v));
    return curve;
}

KFbxAnimCurve* KFbxAnimCurveNode::CreateCurve(const char* curveNodeName, const char* channel) {
    const int i = GetChannelIndex(channel);
    return i < 0 ? nullptr : CreateCurve(curveNodeName, i);
}

// Writes as many slots as the smaller of count and the channel count; later slots are not touched.
void KFbxAnimCurveNode::Evaluate(double* values, int count, KTime time) {
    if (!values) return;
    const ChannelCache& cache = Channels();
    const int n = int(cache.channels.size());
    // One search hint per channel is kept between calls and handed to the curve. The array is
    // sized once, so a channel added afterwards uses a local hint that starts at 0.
    if (mHints.empty() && n > 0) mHints.assign(std::size_t(n), 0);
    for (int i = 0; i < n && i < count; ++i) {
        KFbxAnimCurve* curve = cache.channels[std::size_t(i)].curve;
        if (curve) {
            int local = 0;
            int* hint = i < int(mHints.size()) ? &mHints[std::size_t(i)] : &local;
            KFCurve* keys = cache.channels[std::size_t(i)].keys;
            values[i] = keys ? keys->Evaluate(time, hint) : curve->Evaluate(time, hint);
        } else {
            double v = values[i];
            // Without a curve the channel's stored value is the result, or 0 when it cannot be
            // read as a double.
            values[i] = cache.channels[std::size_t(i)].property.Get(v) ? v : 0.0;
        }
    }
}

std::vector<double> KFbxAnimCurveNode::Evaluate(KTime time) {
    std::vector<double> v(GetChannelsCount());
    Evaluate(v.data(), int(v.size()), time);
    return v;
}

// Widens start and stop instead of assigning them, so the caller must seed them, as IsAnimated
// does with infinite and minus infinite. From those seeds, curves spanning 0 to 10 and 5 to 20
// give 0 to 20. If no curve has keys, the seeds remain and the result is false.
bool KFbxAnimCurveNode::GetAnimationInterval(KTime& start, KTime& stop) const {
    bool any = false;
    std::vector<const KFbxAnimCurveNode*> todo{this}, seen;
    while (!todo.empty()) {
        const KFbxAnimCurveNode* n = todo.back();
        todo.pop_back();
        bool dup = false;
        // A node can be reached by several paths or through a loop of connections; without this
        // check a loop would never end.
        for (auto* s : seen) dup = dup || s == n;
        if (dup) continue;
        seen.push_back(n);
        const int channels = int(n->GetChannelsCount());
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < n->GetCurveCount(c); ++k) {
                KTime a, b;
                const KFbxAnimCurve* curve = n->GetCurve(c, k);
                if (curve && curve->GetTimeInterval(a, b)) {
                    if (a < start) start = a;
                    if (b > stop) stop = b;
                    any = true;
                }
            }
        }
        for (int i = 0; i < n->GetSrcObjectCount<KFbxAnimCurveNode>(); ++i)
            todo.push_back(n->GetSrcObject<KFbxAnimCurveNode>(i));
    }
    return any;
}

bool KFbxAnimCurveNode::IsAnimated(bool recursive) const {
    KTime a = KTIME_INFINITE, b = KTIME_MINUS_INFINITE;
    // The recursive form also takes in nested nodes and the further curves of each channel, while
    // the plain form below checks the first curve of this node's own channels.
    if (recursive) return GetAnimationInterval(a, b);
    const int channels = int(GetChannelsCount());
    for (int c = 0; c < channels; ++c) {
        const KFbxAnimCurve* curve = GetCurve(c);
        if (curve && curve->KeyGetCount() > 0) return true;
    }
    return false;
}

// Builds the tree on the first call with build set and refreshes it on later calls, whatever build
// says; with build false and no tree yet the answer is null. The node owns the tree, so the
// pointer is good until ReleaseKFCurveNode.
KFCurveNode* KFbxAnimCurveNode::GetKFCurveNode(bool build) {
    if (!mLegacy) {
        if (!build) return nullptr;
        int kind = KFCurveNode::eLAYER_NONE;
        if (mTransformKind == eTRANSLATION) kind = KFCurveNode::eLAYER_TRANSLATION;
        else if (mTransformKind == eROTATION || mTransformKind == eQUATERNION) kind = KFCurveNode::eLAYER_ROTATION;
        else if (mTransformKind == eSCALING) kind = KFCurveNode::eLAYER_SCALING;
        mLegacy = std::make_unique<KFCurveNode>(GetName(), kind);
    }
    // Bring the curves up to date with the channels.
    const int n = int(GetChannelsCount());
    mLegacyCreated.assign(std::size_t(n), false);
    auto attach = [&](KFCurveNode& target, int channel) {
        KFbxAnimCurve* curve = GetCurve(channel);
        KFCurve* kf = curve ? curve->GetKFCurve() : nullptr;
        if (kf) {
            // Borrowed, so edits made through the tree reach the curve object's own keys, and the
            // container still belongs to that object.
            target.FCurveSetBorrowed(kf);
        } else {
            // A channel without a key container gets a curve owned by the tree. One left from an
            // earlier call is reused, so its pointer stays the same while its value is renewed.
            KFCurve* fresh = target.FCurveIsOwned() ? target.FCurveGet() : target.FCurveCreate();
            fresh->SetValue(float(GetChannelValue(channel)));
            mLegacyCreated[std::size_t(channel)] = true;
        }
    };
    // A single channel sits on the root itself, while several become children named after them,
    // such as X, Y and Z under "T". KFbxGetKFCurve depends on this shape.
    if (n == 1) {
        attach(*mLegacy, 0);
    } else {
        for (int c = 0; c < n; ++c) {
            const char* cname = GetChannel(c).GetName();
            KFCurveNode* sub = mLegacy->Find(cname);
            if (!sub) sub = mLegacy->Add(std::make_unique<KFCurveNode>(cname));
            attach(*sub, c);
        }
    }
    return mLegacy.get();
}

void KFbxAnimCurveNode::ReleaseKFCurveNode() {
    // Owned fresh curves go with the node; borrowed ones are only detached.
    mLegacy.reset();
    mLegacyCreated.clear();
}

void KFbxAnimCurveNode::SyncChannelsWithKFCurve() {
    const int n = int(GetChannelsCount());
    for (int c = 0; c < n; ++c) {
        KFbxAnimCurve* curve = GetCurve(c);
        if (curve) curve->SetDefaultValue(float(GetChannelValue(c)));
    }
}

// Imports a legacy tree into the layer's node for the property, creating that node if needed.
// Channels with no matching legacy curve keep their value and curves.
KFbxAnimCurveNode* KFbxAnimCurveNode::CreateFromKFCurveNode(const KFCurveNode& legacy, const KFbxProperty& property,
                                                            KFbxAnimLayer* layer) {
    KFbxAnimCurveNode* node = KFbxGetCurveNode(property, layer, true);
    if (!node) return nullptr;
    KFbxScene* scene = SceneOf(node);
    const int n = int(node->GetChannelsCount());
    for (int c = 0; c < n; ++c) {
        const KFCurveNode* src = nullptr;
        // The root's own curve is the first choice for a one-channel node; otherwise a child with
        // the channel's name is wanted, and failing that the child at the same position.
        if (n == 1 && legacy.FCurveGet()) src = &legacy;
        if (!src) src = legacy.Find(node->GetChannel(c).GetName());
        if (!src && c < legacy.GetCount()) {
            // Components named in lower case ("x", "r"...) or only by position.
            const KFCurveNode* byIndex = legacy.Get(c);
            if (byIndex && byIndex->FCurveGet()) src = byIndex;
        }
        if (!src && n == 1 && legacy.GetCount() == 1) src = legacy.Get(0);
        if (!src || !src->FCurveGet()) continue;
        const KFCurve& from = *src->FCurveGet();
        KFbxAnimCurve* curve = node->GetCurve(c);
        if (!curve) {
            curve = KFbxAnimCurve::Create(scene, "");
            if (!curve) continue;
            node->ConnectToChannel(curve, c);
        }
        if (KFCurve* kf = curve->GetKFCurve()) {
            kf->CopyFrom(from);
            // The setters update the curve object's own fields as well as the container, which
            // copying the container alone would not do.
            curve->SetPreExtrapolation(from.GetPreExtrapolation());
            curve->SetPreExtrapolationCount(from.GetPreExtrapolationCount());
            curve->SetPostExtrapolation(from.GetPostExtrapolation());
            curve->SetPostExtrapolationCount(from.GetPostExtrapolationCount());
        }
        node->SetChannelValue(c, double(from.GetValue()));
    }
    return node;
}

// ---------------------------------------------------------------------------
// Property-side lookups

KFbxAnimCurveNode* KFbxGetCurveNode(const KFbxProperty& property, KFbxAnimLayer* layer, bool create) {
    if (!property.IsValid() || !layer) return nullptr;
    // A property can have a node for each of several layers, so the connected nodes are filtered
    // by membership and the first match wins.
    const int n = property.GetSrcObjectCount(KFbxAnimCurveNode::ClassId);
    for (int i = 0; i < n; ++i) {
        auto* node = static_cast<KFbxAnimCurveNode*>(property.GetSrcObject(KFbxAnimCurveNode::ClassId, i));
        if (node && layer->IsMember(node)) return node;
    }
    return create ? KFbxCreateCurveNode(property, layer) : nullptr;
}

KFbxAnimCurveNode* KFbxCreateCurveNode(const KFbxProperty& property, KFbxAnimLayer* layer) {
    if (!CanAnimate(property) || !layer) return nullptr;
    KFbxObject* owner = property.GetFbxObject();
    KFbxScene* scene = SceneOf(owner);
    if (!scene) return nullptr;
    KFbxAnimCurveNode* node = KFbxAnimCurveNode::CreateTypedCurveNode(property, scene);
    if (!node) return nullptr;
    // Both links matter: KFbxGetCurveNode walks the property's connected nodes and accepts those
    // in the layer, so a node missing either link would not be found again and a second one would
    // be created.
    layer->AddMember(node);
    KFbxProperty p = property;
    p.ModifyFlag(KFbxPropertyFlags::eANIMATED, true);
    p.ConnectSrcObject(node);
    return node;
}

KFbxAnimCurve* KFbxGetCurve(const KFbxProperty& property, KFbxAnimLayer* layer, const char* channel, bool create) {
    return KFbxGetCurve(property, layer, property.IsValid() ? property.GetName() : nullptr, channel, create);
}

KFbxAnimCurve* KFbxGetCurve(const KFbxProperty& property, KFbxAnimLayer* layer, const char* curveNodeName,
                            const char* channel, bool create) {
    if (!CanAnimate(property) || !layer) return nullptr;
    // Both names are compared in short form, so "Lcl Scaling" finds a node called "S".
    const char* wanted = KFbxAnimCurveNode::CurveNodeNameFor(curveNodeName ? curveNodeName : property.GetName());
    KFbxAnimCurveNode* found = nullptr;
    KFbxAnimCurveNode* candidate = nullptr;
    const int n = property.GetSrcObjectCount(KFbxAnimCurveNode::ClassId);
    for (int i = 0; i < n && !found; ++i) {
        auto* node = static_cast<KFbxAnimCurveNode*>(property.GetSrcObject(KFbxAnimCurveNode::ClassId, i));
        if (!node || !layer->IsMember(node)) continue;
        if (SameName(KFbxAnimCurveNode::CurveNodeNameFor(node->GetName()), wanted)) {
            found = node;
            break;
        }
        // A nested node of the wanted name is only remembered here, because a direct match met
        // later in the loop still takes precedence over it.
        if (!candidate) {
            for (int k = 0; k < node->GetSrcObjectCount<KFbxAnimCurveNode>(); ++k) {
                KFbxAnimCurveNode* sub = node->GetSrcObject<KFbxAnimCurveNode>(k);
                if (sub && SameName(KFbxAnimCurveNode::CurveNodeNameFor(sub->GetName()), wanted)) {
                    candidate = sub;
                    break;
                }
            }
        }
    }
    if (!found) found = candidate;
    // The new node is made from the property, so its name follows the property and not
    // curveNodeName.
    if (!found && create) found = KFbxCreateCurveNode(property, layer);
    if (!found) return nullptr;
    const int c = found->GetChannelIndex(channel);
    if (c < 0) return nullptr;
    KFbxAnimCurve* curve = found->GetCurve(c);
    if (!curve && create) curve = found->CreateCurve(found->GetName(), c);
    return curve;
}

// Looks in the first layer of the scene's first stack and creates neither nodes nor curve objects,
// so the property must already have a node there.
KFCurve* KFbxGetKFCurve(const KFbxProperty& property, const char* channel) {
    if (!property.IsValid()) return nullptr;
    KFbxScene* scene = SceneOf(property.GetFbxObject());
    if (!scene) return nullptr;
    auto* stack = static_cast<KFbxAnimStack*>(scene->GetSrcObject(KFbxAnimStack::ClassId, 0));
    KFbxAnimLayer* layer = stack ? stack->GetMember<KFbxAnimLayer>(0) : nullptr;
    if (!layer) return nullptr;
    KFbxAnimCurveNode* node = KFbxGetCurveNode(property, layer, false);
    if (!node) return nullptr;
    if (KFbxAnimCurve* curve = KFbxGetCurve(property, layer, channel, false)) {
        KFCurve* kf = curve->GetKFCurve();
        const int c = node->GetChannelIndex(channel);
        if (kf && c >= 0) kf->SetValue(float(node->GetChannelValue(c)));
        node->GetKFCurveNode(true);
        return kf;
    }
    // No curve object was found, so the answer comes from the tree. A curve that the tree owns
    // ends with ReleaseKFCurveNode.
    KFCurveNode* legacy = node->GetKFCurveNode(true);
    if (!legacy) return nullptr;
    if (!channel || !*channel) return legacy->FCurveGet();
    KFCurveNode* sub = legacy->Find(channel);
    // A tree without children is the one-channel form, so its root curve answers for whatever
    // channel name was asked.
    return sub ? sub->FCurveGet() : (legacy->GetCount() == 0 ? legacy->FCurveGet() : nullptr);
}

}  // namespace fbx
