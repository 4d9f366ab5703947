#include "plugin/import/MaterialConverter.h"

#include "fbx/scene/KFbxSurfaceMaterial.h"

namespace pluginfbx {

MaterialConverter::MaterialConverter(const std::string& directory, const koruDB::Options* options,
                                     bool lightmapTextures)
    : _options(options), _directory(directory), _lightmapTextures(lightmapTextures)
{
}

MaterialEntry MaterialConverter::convert(const fbx::KFbxSurfaceMaterial* material)
{
    auto it = _materials.find(material);
    if (it != _materials.end()) return it->second;
    MaterialEntry entry;
    entry.material = new koru::Material();
    if (material) entry.material->setName(material->GetName());
    _materials.emplace(material, entry);
    return entry;
}

koru::ref_ptr<koru::Texture2D> MaterialConverter::convertTexture(const fbx::KFbxTexture* /*texture*/)
{
    return nullptr;
}

void MaterialConverter::correctInvertedTransparency() {}

koru::ref_ptr<koru::StateSet> MaterialConverter::makeStateSet(const MaterialEntry& entry) const
{
    koru::ref_ptr<koru::StateSet> ss = new koru::StateSet();
    if (entry.material) ss->setAttributeAndModes(entry.material.get());
    return ss;
}

}  // namespace pluginfbx
