/*
 * Converts FBX surface materials and their textures into koru materials, textures and state sets.
 * convert() gathers colours, factors and textures into a MaterialEntry, and makeStateSet() lays
 * that entry out over texture units 0 to 3. Materials and textures are cached by FBX pointer,
 * images also by path, so repeated use shares one object. Every state set made is remembered with
 * its entry, because correctInvertedTransparency() may later flip the materials' alphas and must
 * then redo the blending. That call therefore belongs after the materials of the import have been
 * converted.
 */
#include "plugin/import/MaterialConverter.h"

#include "fbx/scene/KFbxSurfaceLambert.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"

#include "koru/BlendFunc.h"
#include "koru/GLEnums.h"
#include "koru/Image.h"
#include "koru/Notify.h"
#include "koru/TexEnvCombine.h"
#include "koru/TexGen.h"
#include "koru/TexMat.h"
#include "koruDB/FileNameUtils.h"
#include "koruDB/ReadFile.h"

namespace pluginfbx {

namespace {

// The first texture connected to a material's property, or nullptr.
const fbx::KFbxTexture* socketTexture(const fbx::KFbxSurfaceMaterial& material, const char* propertyName)
{
    // Sources of other kinds connected to the property are not counted; with several textures only
    // index 0 is used.
    const fbx::KFbxProperty property = material.FindProperty(propertyName);
    if (!property.IsValid() || property.GetSrcObjectCount<fbx::KFbxTexture>() < 1) return nullptr;
    return property.GetSrcObject<fbx::KFbxTexture>(0);
}

koru::Vec3d vec3(const fbx::KFbxProperty& property, const koru::Vec3d& fallback)
{
    if (!property.IsValid()) return fallback;
    const fbx::fbxDouble3 v = property.Get<fbx::fbxDouble3>();
    return koru::Vec3d(v[0], v[1], v[2]);
}

double number(const fbx::KFbxProperty& property, double fallback)
{
    return property.IsValid() ? property.Get<double>() : fallback;
}

// The factor scales red, green and blue but not alpha: 0.8 with factor 0.5 gives 0.4, while alpha
// passes through as given.
koru::Vec4f colour(const koru::Vec3d& c, double factor, double alpha)
{
    return koru::Vec4f(static_cast<float>(c[0] * factor), static_cast<float>(c[1] * factor),
                       static_cast<float>(c[2] * factor), static_cast<float>(alpha));
}

// Mixes the texture with what lies below it in the proportion `factor`.
koru::ref_ptr<koru::TexEnvCombine> makeCombine(double factor)
{
    koru::ref_ptr<koru::TexEnvCombine> combine = new koru::TexEnvCombine();
    // INTERPOLATE computes source0 * source2 + source1 * (1 - source2). A factor of 0.25 gives a
    // quarter of this unit's texture and three quarters of the result of the units below.
    combine->setCombine_RGB(koru::TexEnvCombine::INTERPOLATE);
    combine->setSource0_RGB(koru::TexEnvCombine::TEXTURE);
    combine->setSource1_RGB(koru::TexEnvCombine::PREVIOUS);
    combine->setSource2_RGB(koru::TexEnvCombine::CONSTANT);
    const float f = static_cast<float>(factor);
    // All four components hold the factor, so the weight is the same whether the combiner reads
    // the constant's colour or its alpha.
    combine->setConstantColor(koru::Vec4f(f, f, f, f));
    return combine;
}

void setScaleMatrix(koru::StateSet& ss, unsigned unit, double u, double v)
{
    // A scale of 1 by 1 needs no matrix, so the unit gets no TexMat at all.
    if (u == 1.0 && v == 1.0) return;
    koru::ref_ptr<koru::TexMat> texMat = new koru::TexMat();
    texMat->setMatrix(koru::Matrixd::scale(u, v, 1.0));
    ss.setTextureAttributeAndModes(unit, texMat.get(), koru::StateAttribute::ON);
}

bool translucent(const koru::Texture2D& texture)
{
    // A texture without an image counts as opaque.
    const koru::Image* image = texture.getImage();
    return image && image->isImageTranslucent();
}

// A geometry is transparent when its material's diffuse alpha is below 1 or,
// failing that, when its diffuse or opacity image is translucent (the images
// are only looked at when the material does not decide).
bool isTransparent(const MaterialEntry& entry)
{
    // An entry without a material skips this test and is judged by its images alone.
    if (entry.material && entry.material->getDiffuse(koru::Material::FRONT)[3] < 1.0f) return true;
    if (entry.diffuseTexture && translucent(*entry.diffuseTexture)) return true;
    return entry.opacityTexture && translucent(*entry.opacityTexture);
}

// Transparent geometry is drawn in the depth-sorted bin with alpha blending;
// other geometry has neither (the state a fresh state set has).
void setBlending(koru::StateSet& ss, bool transparent)
{
    if (transparent) {
        ss.setRenderingHint(koru::StateSet::TRANSPARENT_BIN);
        ss.setAttributeAndModes(new koru::BlendFunc(koru::gl::SRC_ALPHA, koru::gl::ONE_MINUS_SRC_ALPHA),
                                koru::StateAttribute::ON);
        return;
    }
    ss.setRenderingHint(koru::StateSet::DEFAULT_BIN);
    if (koru::StateAttribute* blend = ss.getAttribute(koru::StateAttribute::BLENDFUNC)) {
        // The modes are asked of the attribute before it is removed, since removal may release it.
        // They must go as well, or blending would stay enabled without its function.
        std::vector<koru::StateAttribute::GLMode> modes;
        blend->getAssociatedModes(modes);
        for (koru::StateAttribute::GLMode m : modes) ss.removeMode(m);
        ss.removeAttribute(koru::StateAttribute::BLENDFUNC);
    }
}

}  // namespace

MaterialConverter::MaterialConverter(const std::string& directory, const koruDB::Options* options,
                                     bool lightmapTextures)
    : _options(options), _directory(directory), _lightmapTextures(lightmapTextures)
{
}

// The entry is returned by value, but its material and textures are shared pointers: a later
// change to the material reaches every copy. The cache is keyed by address, so the FBX materials
// must stay alive while the converter is in use.
MaterialEntry MaterialConverter::convert(const fbx::KFbxSurfaceMaterial* material)
{
    const auto cached = _materials.find(material);
    if (cached != _materials.end()) return cached->second;

    MaterialEntry entry;
    if (!material) {
        // A material slot that names nothing gives geometry without material.
        _materials.emplace(material, entry);
        return entry;
    }
    entry.material = new koru::Material();
    entry.material->setName(material->GetName());

    // Texture sockets.
    if (const fbx::KFbxTexture* t = socketTexture(*material, "DiffuseColor")) {
        // convertTexture may return null while the UV set and scale are still filled in;
        // makeStateSet tests the texture pointer before it uses them.
        entry.diffuseTexture = convertTexture(t);
        entry.diffuseUVSet = t->GetUVSet();
        entry.diffuseScaleU = t->GetScaleU();
        entry.diffuseScaleV = t->GetScaleV();
    }
    if (const fbx::KFbxTexture* t = socketTexture(*material, "TransparentColor")) {
        entry.opacityTexture = convertTexture(t);
        entry.opacityUVSet = t->GetUVSet();
        entry.opacityScaleU = t->GetScaleU();
        entry.opacityScaleV = t->GetScaleV();
    }
    // Only a UV-mapped reflection texture is taken. No scale is kept for it, because makeStateSet
    // generates its coordinates with a sphere map.
    if (const fbx::KFbxTexture* t = socketTexture(*material, "ReflectionColor");
        t && t->GetMappingType() == fbx::KFbxTexture::eUV) {
        entry.reflectionTexture = convertTexture(t);
        entry.reflectionUVSet = t->GetUVSet();
    }
    if (const fbx::KFbxTexture* t = socketTexture(*material, "EmissiveColor")) {
        entry.emissiveTexture = convertTexture(t);
        entry.emissiveUVSet = t->GetUVSet();
        entry.emissiveScaleU = t->GetScaleU();
        entry.emissiveScaleV = t->GetScaleV();
    }

    koru::Material& m = *entry.material;
    // Other kinds of surface keep the colours of a fresh koru::Material, though their textures are
    // still used.
    if (const auto* lambert = dynamic_cast<const fbx::KFbxSurfaceLambert*>(material)) {
        const auto F = koru::Material::FRONT_AND_BACK;
        // Transparency is the complement of alpha: a factor of 0.25 gives a diffuse alpha of 0.75,
        // and a missing property gives an opaque 1.
        const double transparency = number(lambert->FindProperty("TransparencyFactor"), 0.0);
        const double diffuseFactor = number(lambert->FindProperty("DiffuseFactor"), 1.0);
        m.setDiffuse(F, colour(vec3(lambert->FindProperty("DiffuseColor"), koru::Vec3d(0.8, 0.8, 0.8)),
                               diffuseFactor, 1.0 - transparency));
        m.setAmbient(F, colour(vec3(lambert->FindProperty("AmbientColor"), koru::Vec3d(0.2, 0.2, 0.2)),
                               number(lambert->FindProperty("AmbientFactor"), 1.0), 1.0));
        m.setEmission(F, colour(vec3(lambert->FindProperty("EmissiveColor"), koru::Vec3d(0, 0, 0)),
                                number(lambert->FindProperty("EmissiveFactor"), 1.0), 1.0));
        // Phong derives from Lambert, so the colours above are already set and only the extra
        // terms follow. The texture mixing factors are filled in here alone; a plain Lambert entry
        // keeps the initial ones.
        if (const auto* phong = dynamic_cast<const fbx::KFbxSurfacePhong*>(material)) {
            m.setSpecular(F, colour(vec3(phong->FindProperty("SpecularColor"), koru::Vec3d(0.2, 0.2, 0.2)),
                                    number(phong->FindProperty("SpecularFactor"), 1.0), 1.0));
            m.setShininess(F, static_cast<float>(number(phong->FindProperty("ShininessExponent"), 20.0)));
            entry.diffuseFactor = diffuseFactor;
            entry.reflectionFactor = number(phong->FindProperty("ReflectionFactor"), 1.0);
            entry.opacityFactor = transparency;
        }
        if (_lightmapTextures && entry.emissiveTexture) {
            // The emissive map carries the lighting: the surface emits its
            // former diffuse colour and reflects nothing.
            const koru::Vec4f d = m.getDiffuse(koru::Material::FRONT);
            m.setEmission(F, d);
            // The alpha survives the blackening because isTransparent and
            // correctInvertedTransparency read it from the diffuse colour.
            m.setDiffuse(F, koru::Vec4f(0, 0, 0, d[3]));
            m.setAmbient(F, koru::Vec4f(0, 0, 0, d[3]));
        }
    }

    _materials.emplace(material, entry);
    return entry;
}

// Null means that no candidate path could be read. That outcome is cached as well, so each FBX
// texture tries its paths and warns at most once.
koru::ref_ptr<koru::Texture2D> MaterialConverter::convertTexture(const fbx::KFbxTexture* texture)
{
    if (!texture) return nullptr;
    const auto known = _byTexture.find(texture);
    if (known != _byTexture.end()) return known->second;

    const std::string absolute = texture->GetFileName();
    const std::string relative = texture->GetRelativeFileName();
    std::vector<std::string> candidates;
    // Order matters, as the first readable path wins: the file name under the import directory,
    // then the file name as it stands, then the relative name under the directory.
    if (!absolute.empty()) {
        candidates.push_back(koruDB::concatPaths(_directory, absolute));
        candidates.push_back(absolute);
    }
    if (!relative.empty()) candidates.push_back(koruDB::concatPaths(_directory, relative));

    // The cache is keyed by the path actually read: textures that share an
    // absolute name but name different relative files stay apart.
    koru::ref_ptr<koru::Texture2D> result;
    for (const std::string& path : candidates) {
        if (path.empty()) continue;
        // Only successful reads are stored by path, so a hit is never null. A path that failed is
        // tried again when another texture names it.
        const auto cached = _textures.find(path);
        if (cached != _textures.end()) {
            result = cached->second;
            break;
        }
        koru::ref_ptr<koru::Image> image = koruDB::readImageFile(path, _options.get());
        if (!image) continue;
        result = new koru::Texture2D(image.get());
        result->setWrap(koru::Texture::WRAP_S,
                        texture->WrapModeU().Get() == 0 ? koru::Texture::REPEAT : koru::Texture::CLAMP_TO_EDGE);
        result->setWrap(koru::Texture::WRAP_T,
                        texture->WrapModeV().Get() == 0 ? koru::Texture::REPEAT : koru::Texture::CLAMP_TO_EDGE);
        _textures.emplace(path, result);
        break;
    }
    if (!result && koru::isNotifyEnabled(koru::WARN)) {
        koru::notify(koru::WARN) << "FBX texture \"" << texture->GetName() << "\": no readable image at \"" << absolute
                                 << "\" or \"" << relative << "\"; the texture is left out" << std::endl;
    }
    _byTexture.emplace(texture, result);
    return result;
}

// Decides by majority whether the alphas were stored the wrong way round, and returns true when it
// flipped them. One opaque and three clear materials cause a flip; a tie, or no materials, does
// not.
bool MaterialConverter::correctInvertedTransparency()
{
    std::size_t opaque = 0, clear = 0;
    for (const auto& [fbxMaterial, entry] : _materials) {
        if (!entry.material) continue;
        // The margins absorb float rounding. Partly transparent materials, such as alpha 0.3, have
        // no vote but are flipped with the rest, here to 0.7.
        const float alpha = entry.material->getDiffuse(koru::Material::FRONT)[3];
        if (alpha > 0.999f) ++opaque;
        else if (alpha < 0.001f) ++clear;
    }
    if (opaque >= clear) return false;
    for (const auto& [fbxMaterial, entry] : _materials) {
        if (!entry.material) continue;
        koru::Vec4f d = entry.material->getDiffuse(koru::Material::FRONT);
        d[3] = 1.0f - d[3];
        // State sets already made point to this same material, so they see the new alpha without
        // being given it again.
        entry.material->setDiffuse(koru::Material::FRONT_AND_BACK, d);
    }
    // Blending was decided from the alphas before they were inverted: decide
    // it again, so materials now opaque stop blending and those now clear
    // start.
    for (const MadeStateSet& made : _stateSets) setBlending(*made.stateSet, isTransparent(made.entry));
    return true;
}

// Each call makes a new state set, even for an entry seen before. Units are fixed: 0 diffuse, 1
// opacity, 2 reflection, 3 emissive; a missing texture leaves its unit empty and the others do not
// move up.
koru::ref_ptr<koru::StateSet> MaterialConverter::makeStateSet(const MaterialEntry& entry)
{
    koru::ref_ptr<koru::StateSet> ss = new koru::StateSet();
    if (entry.material) ss->setAttributeAndModes(entry.material.get(), koru::StateAttribute::ON);
    if (entry.diffuseTexture) {
        ss->setTextureAttributeAndModes(0, entry.diffuseTexture.get(), koru::StateAttribute::ON);
        setScaleMatrix(*ss, 0, entry.diffuseScaleU, entry.diffuseScaleV);
        // Only lightmap mode weights the diffuse texture by its factor; otherwise unit 0 keeps the
        // default texture environment.
        if (_lightmapTextures)
            ss->setTextureAttributeAndModes(0, makeCombine(entry.diffuseFactor).get(), koru::StateAttribute::ON);
    }
    if (entry.opacityTexture) {
        ss->setTextureAttributeAndModes(1, entry.opacityTexture.get(), koru::StateAttribute::ON);
        setScaleMatrix(*ss, 1, entry.opacityScaleU, entry.opacityScaleV);
        // The weight is the material's transparency for Phong, so at 0 this unit passes the colour
        // below through unchanged.
        ss->setTextureAttributeAndModes(1, makeCombine(entry.opacityFactor).get(), koru::StateAttribute::ON);
    }
    if (entry.reflectionTexture) {
        ss->setTextureAttributeAndModes(2, entry.reflectionTexture.get(), koru::StateAttribute::ON);
        koru::ref_ptr<koru::TexGen> texGen = new koru::TexGen();
        texGen->setMode(koru::TexGen::SPHERE_MAP);
        ss->setTextureAttributeAndModes(2, texGen.get(), koru::StateAttribute::ON);
        ss->setTextureAttributeAndModes(2, makeCombine(entry.reflectionFactor).get(), koru::StateAttribute::ON);
    }
    if (entry.emissiveTexture) {
        setScaleMatrix(*ss, 3, entry.emissiveScaleU, entry.emissiveScaleV);
        ss->setTextureAttributeAndModes(3, entry.emissiveTexture.get(), koru::StateAttribute::ON);
    }
    if (isTransparent(entry)) setBlending(*ss, true);
    // The entry is kept by copy next to the state set, so correctInvertedTransparency can judge
    // transparency again from the same material and images.
    _stateSets.push_back({ss, entry});
    return ss;
}

}  // namespace pluginfbx
