// FBX 7 document reader: bodies of animation curves (the key arrays).
#include "fbx/io/KFbxReaderFbx7_Impl.h"

#include "fbx/animation/KFbxAnimCurve.h"

namespace fbx {
namespace detail {

bool Fbx7ReadAnimCurveBody(Fbx7DocumentReader& r, KFbxObject& object) {
    if (!object.IsRuntime(KFbxAnimCurve::ClassId)) return true;
    KFbxAnimCurve& curve = static_cast<KFbxAnimCurve&>(object);
    if (!curve.Retrieve(r.File())) {
        r.Warn(std::string("Animation curve \"") + curve.GetName() + "\" has malformed keys; the readable ones were kept");
        return false;
    }
    return true;
}

}  // namespace detail
}  // namespace fbx
