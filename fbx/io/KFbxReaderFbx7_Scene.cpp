// FBX 7 document reader: bodies of models, node attributes, materials,
// textures, layered textures and videos.
#include "fbx/io/KFbxReaderFbx7_Impl.h"

#include "fbx/core/KFbxObject.h"
#include "fbx/scene/KFbxCameraSwitcher.h"
#include "fbx/scene/KFbxLayeredTexture.h"
#include "fbx/scene/KFbxMarker.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNull.h"
#include "fbx/scene/KFbxSkeleton.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxVideo.h"

#include <cctype>

namespace fbx {
namespace detail {


bool Fbx7ReadModelBody(Fbx7DocumentReader& r, KFbxObject& object) {
    if (!object.IsRuntime(KFbxNode::ClassId)) return true;
    KFbxNode& node = static_cast<KFbxNode&>(object);
    KFbx& f = r.File();
    const int version = f.FieldReadI("Version", 0);
    node.SetLegacyMark(version < 232);
    KFbxNode::EShadingMode mode = KFbxNode::eHARD_SHADING;
    if (f.FieldReadBegin("Shading")) {
        // A 'C' letter in binary files, a bare word in ASCII ones ("Shading: Y").
        char letter = '\0';
        if (f.IsBinary() && f.FieldReadGetType() == 'C') {
            letter = f.FieldReadC();
        } else {
            const std::string s = f.FieldReadS();
            letter = s.size() == 1 ? s[0] : '\0';
        }
        if (!letter || !ShadingModeFromLetter(letter, mode)) mode = KFbxNode::eHARD_SHADING;
        f.FieldReadEnd();
    }
    node.SetShadingMode(mode);
    KFbxNode::ECullingType culling = KFbxNode::eCULLING_OFF;
    const std::string cull = f.FieldReadS("Culling", "");
    if (cull.empty() || !CullingFromText(cull.c_str(), culling)) culling = KFbxNode::eCULLING_OFF;
    node.SetCulling(culling);
    // "Hidden", "PostTargetRotation", "UpTargetRotation", "MultiLayer" and
    // "MultiTake" have no counterpart in this document model.
    return true;
}

bool Fbx7ReadNodeAttributeBody(Fbx7DocumentReader& r, KFbxObject& object, const std::string& subtype) {
    if (object.IsRuntime(KFbxSkeleton::ClassId)) {
        KFbxSkeleton& s = static_cast<KFbxSkeleton&>(object);
        KFbxSkeleton::ESkeletonType t = KFbxSkeleton::eROOT;
        if (subtype == "Limb") t = KFbxSkeleton::eLIMB;
        else if (subtype == "LimbNode") t = KFbxSkeleton::eLIMB_NODE;
        else if (subtype == "Effector") t = KFbxSkeleton::eEFFECTOR;
        s.SetSkeletonType(t);
        KFbx& f = r.File();
        if (f.FieldReadBegin("LimbLength")) {
            const double len = f.FieldReadD();
            KFbxProperty p = s.FindProperty("LimbLength");
            if (p.IsValid()) p.Set(len);
            f.FieldReadEnd();
        }
    } else if (object.IsRuntime(KFbxMarker::ClassId)) {
        KFbxMarker& m = static_cast<KFbxMarker&>(object);
        KFbxMarker::EType t = KFbxMarker::eSTANDARD;
        if (subtype == "OpticalMarker") t = KFbxMarker::eOPTICAL;
        else if (subtype == "FKEffector") t = KFbxMarker::eFK_EFFECTOR;
        else if (subtype == "IKEffector") t = KFbxMarker::eIK_EFFECTOR;
        m.SetType(t);
    }
    // Cameras, lights and the other attributes carry their data in properties.
    return true;
}

bool Fbx7ReadMaterialBody(Fbx7DocumentReader& r, KFbxObject& object) {
    if (!object.IsRuntime(KFbxSurfaceMaterial::ClassId)) return true;
    KFbxSurfaceMaterial& m = static_cast<KFbxSurfaceMaterial&>(object);
    KFbx& f = r.File();
    const int version = f.FieldReadI("Version", 100);
    if (f.FieldReadBegin("ShadingModel", 0)) {  // also looked at when the class was chosen
        m.ShadingModel().Set(f.FieldReadS());
        f.FieldReadEnd();
    }
    if (f.FieldReadBegin("MultiLayer")) {
        m.MultiLayer().Set(f.FieldReadI() != 0);
        f.FieldReadEnd();
    }
    if (version < 102) r.Warn(std::string("Material \"") + m.GetName() + "\" uses the older material records (not read)");
    return true;
}

bool Fbx7ReadTextureBody(Fbx7DocumentReader& r, KFbxObject& object) {
    if (!object.IsRuntime(KFbxTexture::ClassId)) return true;
    KFbxTexture& t = static_cast<KFbxTexture&>(object);
    KFbx& f = r.File();
    const std::string fileName = f.FieldReadS("FileName", "");
    if (!fileName.empty()) t.SetFileName(fileName.c_str());
    const std::string rel = f.FieldReadS("RelativeFilename", "");
    if (!rel.empty()) t.SetRelativeFileName(rel.c_str());
    const std::string media = f.FieldReadS("Media", "");
    if (!media.empty()) t.SetMediaName(media.c_str());
    if (f.FieldReadBegin("ModelUVTranslation")) {
        const double u = f.FieldReadD(), v = f.FieldReadD();
        t.SetModelUVTranslation(u, v);
        f.FieldReadEnd();
    }
    if (f.FieldReadBegin("ModelUVScaling")) {
        const double u = f.FieldGetValuesLeft() > 0 ? f.FieldReadD() : 1.0;
        const double v = f.FieldGetValuesLeft() > 0 ? f.FieldReadD() : 1.0;
        t.SetModelUVScaling(u, v);
        f.FieldReadEnd();
    }
    const std::string alpha = f.FieldReadS("Texture_Alpha_Source", "");
    if (alpha == "None") t.SetAlphaSource(KFbxTexture::eNONE);
    else if (alpha == "RGB_Intensity") t.SetAlphaSource(KFbxTexture::eRGB_INTENSITY);
    else if (alpha == "Alpha_Black") t.SetAlphaSource(KFbxTexture::eBLACK);
    if (f.FieldReadBegin("Cropping")) {
        const int left = f.FieldReadI(), top = f.FieldReadI(), right = f.FieldReadI(), bottom = f.FieldReadI();
        t.SetCropping(left, top, right, bottom);
        f.FieldReadEnd();
    }
    return true;
}

bool Fbx7ReadLayeredTextureBody(Fbx7DocumentReader& r, KFbxObject& object) {
    if (!object.IsRuntime(KFbxLayeredTexture::ClassId)) return true;
    KFbx& f = r.File();
    f.FieldReadI("Version", 0);
    std::vector<int> modes;
    if (f.FieldReadBegin("BlendModes")) {
        if (f.FieldReadGetType() == 'i' || f.FieldReadGetType() == 'a') {
            std::vector<int32_t> v;
            f.FieldReadArray(v);
            modes.assign(v.begin(), v.end());
        } else {
            while (f.FieldGetValuesLeft() > 0 && modes.size() < 4096) modes.push_back(f.FieldReadI());
        }
        f.FieldReadEnd();
    }
    // The layers are the texture sources, connected later: the modes are applied then.
    if (!modes.empty()) {
        KFbxLayeredTexture* lt = static_cast<KFbxLayeredTexture*>(&object);
        r.AddPostConnectionAction([lt, modes]() {
            for (int i = 0; i < int(modes.size()) && i < lt->GetLayerCount(); ++i) lt->SetTextureBlendMode(i, modes[i]);
        });
    }
    return true;
}

bool Fbx7ReadVideoBody(Fbx7DocumentReader& r, KFbxObject& object) {
    if (!object.IsRuntime(KFbxVideo::ClassId)) return true;
    KFbxVideo& v = static_cast<KFbxVideo&>(object);
    KFbx& f = r.File();
    v.ImageTextureSetMipMap(f.FieldReadI("UseMipMap", 0) != 0);
    std::string fileName = f.FieldReadS("Filename", "");
    const std::string rel = f.FieldReadS("RelativeFilename", "");
    if (f.FieldReadBegin("Content")) {
        std::vector<uint8_t> bytes;
        r.ReadRawValues(bytes);
        f.FieldReadEnd();
        if (!bytes.empty()) {
            const std::string nameFromFile = !rel.empty() ? rel : fileName;
            const std::string path = r.ExtractMedia(nameFromFile.empty() ? std::string(v.GetName()) : nameFromFile, bytes);
            if (!path.empty()) fileName = path;
        }
    }
    if (!fileName.empty()) v.SetFileName(fileName.c_str());
    if (!rel.empty()) v.SetRelativeFileName(rel.c_str());
    v.KeepRelativeFileName();  // what was read goes back out unchanged
    return !fileName.empty();
}

}  // namespace detail
}  // namespace fbx
