#pragma once
// Materials and textures of an import: each FBX surface material becomes a
// koru::Material plus up to four textures (diffuse, opacity, reflection,
// emissive) with the UV set, scale and blend factor each needs. Materials
// and textures are converted once per import and shared by every geometry
// that uses them.

#include <map>
#include <string>
#include <vector>

#include "koru/Material.h"
#include "koru/StateSet.h"
#include "koru/Texture2D.h"
#include "koru/ref_ptr.h"
#include "koruDB/Options.h"

namespace fbx {
class KFbxSurfaceMaterial;
class KFbxTexture;
}  // namespace fbx

namespace pluginfbx {

// What one FBX material converts to. Copies share the host objects.
struct MaterialEntry {
    koru::ref_ptr<koru::Material> material;
    koru::ref_ptr<koru::Texture2D> diffuseTexture;
    koru::ref_ptr<koru::Texture2D> opacityTexture;
    koru::ref_ptr<koru::Texture2D> reflectionTexture;
    koru::ref_ptr<koru::Texture2D> emissiveTexture;
    std::string diffuseUVSet, opacityUVSet, reflectionUVSet, emissiveUVSet;
    double diffuseFactor = 1.0, opacityFactor = 1.0, reflectionFactor = 1.0, emissiveFactor = 1.0;
    double diffuseScaleU = 1.0, diffuseScaleV = 1.0;
    double opacityScaleU = 1.0, opacityScaleV = 1.0;
    double emissiveScaleU = 1.0, emissiveScaleV = 1.0;
};

class MaterialConverter {
public:
    // `directory` is the folder of the imported file (relative texture names
    // are looked up there); `options` reads the images.
    MaterialConverter(const std::string& directory, const koruDB::Options* options, bool lightmapTextures);

    // The entry of the material, converted on first use.
    MaterialEntry convert(const fbx::KFbxSurfaceMaterial* material);

    // The texture of an FBX texture, or nothing when no image is found on
    // any of its paths. Textures are shared per image file actually read.
    koru::ref_ptr<koru::Texture2D> convertTexture(const fbx::KFbxTexture* texture);

    // When more cached materials are fully clear than fully opaque, the file
    // stored opacity where transparency was meant: every cached material's
    // diffuse alpha becomes 1 - alpha, and every state set made so far is
    // blended (or not) by the corrected alpha. Run once after the scene is
    // converted. True when the alphas were inverted.
    bool correctInvertedTransparency();

    // State of one geometry drawn with `entry`. The converter keeps it, so
    // that the transparency correction can revise its blending.
    koru::ref_ptr<koru::StateSet> makeStateSet(const MaterialEntry& entry);

    bool lightmapTextures() const { return _lightmapTextures; }
    std::size_t materialCount() const { return _materials.size(); }
    std::size_t textureCount() const { return _textures.size(); }

private:
    std::map<const fbx::KFbxSurfaceMaterial*, MaterialEntry> _materials;
    // Path of the image actually read -> texture made for it.
    std::map<std::string, koru::ref_ptr<koru::Texture2D>> _textures;
    // FBX texture -> the texture made for it (or none), so that one texture
    // object is looked up on disk once.
    std::map<const fbx::KFbxTexture*, koru::ref_ptr<koru::Texture2D>> _byTexture;
    // Every state set made, with the entry it was made from.
    struct MadeStateSet {
        koru::ref_ptr<koru::StateSet> stateSet;
        MaterialEntry entry;
    };
    std::vector<MadeStateSet> _stateSets;
    koru::ref_ptr<const koruDB::Options> _options;
    std::string _directory;
    bool _lightmapTextures;
};

}  // namespace pluginfbx
