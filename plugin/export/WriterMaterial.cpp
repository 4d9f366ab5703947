// Material and texture export: one Phong material (and texture, with its
// video) per distinct state set, the images written beside the output file,
// and the by-polygon material and texture elements of each mesh.
#include <cctype>
#include <filesystem>
#include <system_error>

#include "fbx/core/KFbxScene.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxVideo.h"

#include "koru/CullFace.h"
#include "koru/GLEnums.h"
#include "koru/Image.h"
#include "koru/Material.h"
#include "koru/Notify.h"
#include "koru/Texture.h"
#include "koruDB/FileNameUtils.h"
#include "koruDB/FileUtils.h"
#include "koruDB/Registry.h"
#include "plugin/export/WriterNodeVisitor.h"

namespace pluginfbx {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Compares without regard to case or kind of slash, so "C:\Tex" matches "c:/tex". The casts matter
// because std::tolower is undefined for negative char values.
bool sameCharacter(char a, char b)
{
    if (isSeparator(a) && isSeparator(b)) return true;
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// True when a relative path has a ".." component.
bool hasParentStep(const std::string& path)
{
    // Walks component by component, so "a/../b" is caught but "..a/b" is not. The loop runs while
    // start equals the size as well, which compare accepts as an empty component.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// The alpha is dropped here; makeMaterialRecord turns that of the diffuse colour into the
// transparency factor.
fbx::fbxDouble3 rgb(const koru::Vec4f& c) { return fbx::fbxDouble3(c[0], c[1], c[2]); }

}  // namespace

// Gives the part of file below the folder from, or its bare name when it lies elsewhere. With from
// "/m/tex", "/m/tex/a/b.png" becomes "a/b.png", while "/m/textures/a.png" becomes "a.png". The
// comparison is on text alone, so callers resolve both paths first.
std::string exportRelativePath(const std::string& from, const std::string& file)
{
    std::size_t lastSeparator = std::string::npos;
    for (std::size_t i = file.size(); i-- > 0;)
        if (isSeparator(file[i])) {
            lastSeparator = i;
            break;
        }
    if (lastSeparator == std::string::npos) return file;

    // The folder without its trailing separators ("/m/tex/" is "/m/tex").
    std::size_t fromLength = from.size();
    while (fromLength > 1 && isSeparator(from[fromLength - 1])) --fromLength;
    // The bound on lastSeparator keeps file[i] inside the string after a full match. A file
    // directly in the root, such as "/a.png", fails this test but gets the same result from the
    // bare name below.
    if (fromLength > 0 && fromLength <= lastSeparator) {
        std::size_t i = 0;
        while (i < fromLength && sameCharacter(from[i], file[i])) ++i;
        // The whole folder matched, and it ends at a folder boundary of the
        // file: "/m/tex" is not a folder above "/m/textures/a.png".
        const bool rootFolder = fromLength == 1 && isSeparator(from[0]);
        // A root folder has already consumed its separator, so the next character is the start of
        // a name and can't be tested for one.
        if (i == fromLength && (rootFolder || isSeparator(file[i]))) {
            while (i < file.size() && isSeparator(file[i])) ++i;
            return file.substr(i);
        }
    }
    return koruDB::getSimpleFileName(file);
}

// Returns the mesh-wide material number for the current state set, making its FBX objects on first
// use. The number goes into each triangle and later selects the slot in the layer arrays.
int WriterNodeVisitor::materialIndexOfCurrentStateSet()
{
    const koru::ref_ptr<const koru::StateSet> key(_currentStateSet.get());
    auto found = _materialMap.find(key);
    if (found != _materialMap.end()) {
        // An index of -1 marks a record that exists but has no number at present: it takes the
        // next one, and its FBX material and texture are reused.
        if (found->second.index == -1) found->second.index = _nextMaterialIndex++;
        return found->second.index;
    }
    const koru::StateSet& ss = *_currentStateSet;
    const auto* material = dynamic_cast<const koru::Material*>(ss.getAttribute(koru::StateAttribute::MATERIAL));
    const auto* texture =
        dynamic_cast<const koru::Texture*>(ss.getTextureAttribute(0, koru::StateAttribute::TEXTURE));
    // Nothing is stored for such a state set. Its triangles carry -1 and get the default material
    // if others in the mesh have one.
    if (!material && !texture) return -1;
    const int index = _nextMaterialIndex++;
    _materialMap.emplace(key, makeMaterialRecord(ss, material, texture, index));
    return index;
}

// Made on the first call and shared afterwards. Failure throws, so callers use the result without
// a null check. createMaterialLayerElements reads the member directly, so this must have run
// before a default index is passed to it.
fbx::KFbxSurfacePhong* WriterNodeVisitor::defaultMaterial()
{
    if (!_defaultMaterial) {
        // The host's default material: what the polygons look like without one.
        koru::ref_ptr<koru::Material> host = new koru::Material();
        _defaultMaterial = fbx::KFbxSurfacePhong::Create(&_scene, "DefaultMaterial");
        if (!_defaultMaterial) throw std::string("The FBX default material could not be created");
        const koru::Material::Face front = koru::Material::FRONT;
        _defaultMaterial->GetDiffuseColor().Set(rgb(host->getDiffuse(front)));
        _defaultMaterial->GetAmbientColor().Set(rgb(host->getAmbient(front)));
        _defaultMaterial->GetEmissiveColor().Set(rgb(host->getEmission(front)));
        _defaultMaterial->GetSpecularColor().Set(rgb(host->getSpecular(front)));
        _defaultMaterial->GetShininess().Set(double(host->getShininess(front)));
    }
    return _defaultMaterial;
}

// Either material or texture may be null, but the caller has ruled out both. An FBX object that
// can't be created leaves a null pointer in the record, and the record keeps its index all the
// same.
WriterNodeVisitor::MaterialRecord WriterNodeVisitor::makeMaterialRecord(const koru::StateSet& stateSet,
                                                                        const koru::Material* material,
                                                                        const koru::Texture* texture, int index)
{
    MaterialRecord record;
    record.index = index;

    // Culling only leads to a warning; the export goes on as if the faces were culled at the back.
    if (const auto* cull = dynamic_cast<const koru::CullFace*>(stateSet.getAttribute(koru::StateAttribute::CULLFACE))) {
        if (cull->getMode() == koru::CullFace::FRONT)
            koru::notify(koru::WARN) << "FBX Writer: Reversed face (culled FRONT) not supported yet." << std::endl;
        else if (cull->getMode() != koru::CullFace::BACK)
            koru::notify(koru::WARN) << "FBX Writer: Invisible face (culled FRONT_AND_BACK) not supported yet."
                                     << std::endl;
    }

    if (material) {
        const koru::Material::Face front = koru::Material::FRONT;
        const koru::Vec4f diffuse = material->getDiffuse(front);
        // FBX stores transparency, the host opacity: a diffuse alpha of 0.75 gives a factor of
        // 0.25.
        const double transparency = 1.0 - double(diffuse[3]);
        record.material = fbx::KFbxSurfacePhong::Create(&_scene, material->getName().c_str());
        if (record.material) {
            fbx::KFbxSurfacePhong& phong = *record.material;
            phong.GetDiffuseFactor().Set(1.0);
            phong.GetDiffuseColor().Set(rgb(diffuse));
            phong.GetTransparencyFactor().Set(transparency);
            // Readers that take the opacity as 1 - factor x colour see the
            // same value as those that read the factor alone.
            if (transparency != 0.0) phong.GetTransparentColor().Set(fbx::fbxDouble3(1, 1, 1));
            phong.GetAmbientColor().Set(rgb(material->getAmbient(front)));
            phong.GetEmissiveColor().Set(rgb(material->getEmission(front)));
            phong.GetSpecularColor().Set(rgb(material->getSpecular(front)));
            phong.GetShininess().Set(double(material->getShininess(front)));
        }
    }

    // Texture unit 0 was chosen by the caller; a texture without an image adds nothing to the
    // record.
    const koru::Image* image = texture ? texture->getImage(0) : nullptr;
    if (image) {
        record.image = image;
        record.texture = makeTexture(*image);
        if (record.texture) {
            // Any mode other than REPEAT ends up as the value 1, so finer differences between wrap
            // modes are not kept.
            const auto wrap = [](koru::Texture::WrapMode m) { return m == koru::Texture::REPEAT ? 0 : 1; };
            record.texture->SetWrapMode(
                static_cast<fbx::KFbxTexture::EWrapMode>(wrap(texture->getWrap(koru::Texture::WRAP_S))),
                static_cast<fbx::KFbxTexture::EWrapMode>(wrap(texture->getWrap(koru::Texture::WRAP_T))));
            // A texture reaches readers through the material channel it
            // feeds; a texture without material gets the default material's
            // look in a material of its own.
            if (!record.material) {
                record.material = fbx::KFbxSurfacePhong::Create(&_scene, "DefaultMaterial");
                if (record.material) {
                    // The colours are copied instead of using the shared default itself: the
                    // texture is connected to the diffuse property below, and on the shared
                    // material it would show on untextured polygons too.
                    fbx::KFbxSurfacePhong* base = defaultMaterial();
                    record.material->GetDiffuseColor().Set(base->GetDiffuseColor().Get());
                    record.material->GetAmbientColor().Set(base->GetAmbientColor().Get());
                    record.material->GetSpecularColor().Set(base->GetSpecularColor().Get());
                }
            }
            if (record.material) record.texture->ConnectDstProperty(record.material->GetDiffuseColor());
        }
    }
    return record;
}

// Returns the new name relative to the output folder and sets destination to its resolved full
// path. If "tex/a.png" is taken, "tex/a_1.png" is tried first. Only _imageFileSet is consulted, so
// a file that merely exists on disk does not count as taken.
std::string WriterNodeVisitor::uniqueDestination(const std::string& relative, std::string& destination) const
{
    // Another image took this file already: the same folder, the name with
    // "_1", "_2" ... before the extension.
    const std::string folder = koruDB::getFilePath(relative);
    const std::string stem = koruDB::getStrippedName(relative);
    const std::string extension = koruDB::getFileExtension(relative);
    for (unsigned n = 1;; ++n) {
        const std::string name = stem + "_" + std::to_string(n) + (extension.empty() ? "" : "." + extension);
        const std::string candidate = koruDB::concatPaths(folder, name);
        const std::string joined =
            koruDB::getRealPath(koruDB::convertFileNameToNativeStyle(koruDB::concatPaths(_directory, candidate)));
        if (!_imageFileSet.count(joined)) {
            destination = joined;
            return candidate;
        }
    }
}

// Chooses where an image goes, writes it there if needed, and returns the path relative to the
// output folder, with the full path in destination. A failed write is only reported: the path is
// returned and recorded all the same, so the texture still names its file.
std::string WriterNodeVisitor::placeImage(const koru::Image& image, std::string& destination)
{
    const std::string& fileName = image.getFileName();
    // Resolved so that different spellings of one path meet in the same _placedFiles entry and can
    // be compared with destination.
    std::string canonical =
        fileName.empty() ? std::string() : koruDB::getRealPath(koruDB::convertFileNameToNativeStyle(fileName));
    // A name that ends in a folder ("..", "/") names no file: the image is
    // written under a generated name instead.
    const std::string simple = koruDB::getSimpleFileName(canonical);
    if (simple.empty() || simple == "." || simple == "..") canonical.clear();

    std::string relative;
    bool inPlace = false;
    if (!canonical.empty()) {
        // One file read into several images is written once.
        auto placed = _placedFiles.find(canonical);
        if (placed != _placedFiles.end()) {
            destination = koruDB::getRealPath(
                koruDB::convertFileNameToNativeStyle(koruDB::concatPaths(_directory, placed->second)));
            return placed->second;
        }
        // An empty source folder stands for the current directory.
        const std::string source =
            koruDB::getRealPath(_sourceDirectory.empty() ? std::string(".") : _sourceDirectory);
        // Subfolders below the source are kept: with source "/m" and output "/out", "/m/tex/a.png"
        // goes to "/out/tex/a.png". An image from outside the source keeps only its name.
        relative = exportRelativePath(source, canonical);
        // A name the file system could not resolve may still hold ".."
        // steps; followed from the output folder they would lead out of it.
        if (hasParentStep(relative)) relative = koruDB::getSimpleFileName(canonical);
        destination =
            koruDB::getRealPath(koruDB::convertFileNameToNativeStyle(koruDB::concatPaths(_directory, relative)));
        // True when the export goes to where the image already lies. The file is then used as it
        // is, with no renaming and no writing over the original.
        inPlace = destination == canonical && koruDB::fileType(canonical) == koruDB::REGULAR_FILE;
        // Two files from different folders outside the source, "/x/a.png" and "/y/a.png", both
        // reduce to "a.png"; the second becomes "a_1.png".
        if (!inPlace && _imageFileSet.count(destination)) relative = uniqueDestination(relative, destination);
        if (!inPlace && !koruDB::makeDirectoryForFile(destination))
            koru::notify(koru::NOTICE) << "Can't create directory for file '" << destination
                                       << "'. May fail creating the image file." << std::endl;
        // Recorded before the write, so another image from the same file reuses this path even if
        // writing fails.
        _placedFiles.emplace(canonical, relative);
    } else {
        // Counting resumes after the last number given, and names already taken by other images
        // are passed over.
        for (int n = _lastGeneratedImageNumber + 1;; ++n) {
            const std::string name = "Image_" + std::to_string(n) + ".tga";
            const std::string joined = koruDB::concatPaths(_directory, name);
            const std::string real = koruDB::getRealPath(koruDB::convertFileNameToNativeStyle(joined));
            if (!_imageFileSet.count(real)) {
                _lastGeneratedImageNumber = n;
                relative = name;
                destination = real;
                break;
            }
        }
    }

    if (!inPlace) {
        koruDB::Registry* registry = koruDB::Registry::instance();
        const koruDB::ReaderWriter::WriteResult written =
            registry->writeImageFile(image, destination, registry->getOptions());
        // The host writes few image formats: an image read from a file of
        // another format (JPEG, ...) is copied from that file instead, so
        // that the texture does not lose its picture.
        bool copied = false;
        // Images without a usable file name have nothing to copy from. The error_code overload
        // reports failure through ec instead of throwing, so a failed copy ends in the warning
        // below.
        if (!written.success() && !canonical.empty() && koruDB::fileType(canonical) == koruDB::REGULAR_FILE) {
            std::error_code ec;
            copied = std::filesystem::copy_file(canonical, destination,
                                                std::filesystem::copy_options::overwrite_existing, ec) &&
                     !ec;
        }
        if (!written.success() && !copied)
            koru::notify(koru::WARN) << "FBX Writer: could not write the image of texture '" << relative << "' to '"
                                     << destination << "': " << written.statusMessage() << std::endl;
    }
    // Files used in place are entered too, so that a later image of the same name is not written
    // over them.
    _imageFileSet.insert(destination);
    return relative;
}

// Each image is placed once, but every call makes a new texture and video, because the caller sets
// wrap modes and connections per state set. Returns null if the texture can't be created, which
// the caller checks.
fbx::KFbxTexture* WriterNodeVisitor::makeTexture(const koru::Image& image)
{
    std::string destination;
    std::string relative;
    auto known = _imageMap.find(&image);
    if (known != _imageMap.end()) {
        relative = known->second;
        // Built in the same way as in placeImage, so that all textures of one image name the same
        // file.
        destination =
            koruDB::getRealPath(koruDB::convertFileNameToNativeStyle(koruDB::concatPaths(_directory, relative)));
    } else {
        relative = placeImage(image, destination);
        _imageMap.emplace(&image, relative);
    }

    fbx::KFbxTexture* texture = fbx::KFbxTexture::Create(&_scene, relative.c_str());
    if (!texture) return nullptr;
    // The video is the texture's image file: the writer embeds its content
    // when asked to, and readers extract it again.
    fbx::KFbxVideo* video = fbx::KFbxVideo::Create(&_scene, relative.c_str());
    // Without a video the texture still refers to its file by name.
    if (video) {
        video->SetFileName(destination.c_str());
        video->SetRelativeFileName(relative.c_str());
        texture->ConnectSrcObject(video);
    }
    texture->SetFileName(destination.c_str());
    texture->SetRelativeFileName(relative.c_str());
    return texture;
}

// Call this once all triangles are collected and all numbers given out, the default's included,
// since _nextMaterialIndex sets the array sizes. With materials 0 and 1 and the default at 2, the
// arrays hold three entries and a triangle marked -1 gets index 2.
void WriterNodeVisitor::createMaterialLayerElements(fbx::KFbxMesh& mesh, int defaultIndex)
{
    fbx::KFbxLayer* layer = mesh.GetLayer(0);
    const int count = _nextMaterialIndex;

    // Only records numbered for this mesh count; a texture used elsewhere must not bring in a
    // texture element here.
    bool anyTexture = false;
    for (const auto& entry : _materialMap)
        if (entry.second.index >= 0 && entry.second.texture) anyTexture = true;

    fbx::KFbxLayerElementMaterial* materials = fbx::KFbxLayerElementMaterial::Create(&mesh, "materialLayer");
    materials->SetMappingMode(fbx::KFbxLayerElement::eBY_POLYGON);
    materials->SetReferenceMode(fbx::KFbxLayerElement::eINDEX_TO_DIRECT);
    layer->SetMaterials(materials);
    // Sized up front because the map is not walked in index order and SetAt needs its slot to
    // exist.
    materials->GetDirectArray().Resize(count);

    fbx::KFbxLayerElementTexture* textures = nullptr;
    if (anyTexture) {
        textures = fbx::KFbxLayerElementTexture::Create(&mesh, "Diffuse");
        textures->SetMappingMode(fbx::KFbxLayerElement::eBY_POLYGON);
        textures->SetReferenceMode(fbx::KFbxLayerElement::eINDEX_TO_DIRECT);
        layer->SetTextures(fbx::KFbxLayerElement::eDIFFUSE_TEXTURES, textures);
        // As long as the material array, since one index per polygon serves both; a material
        // without texture puts a null in its slot.
        textures->GetDirectArray().Resize(count);
    }

    for (const auto& entry : _materialMap) {
        const MaterialRecord& r = entry.second;
        // Records without a number have no slot in these arrays.
        if (r.index < 0) continue;
        materials->GetDirectArray().SetAt(r.index, static_cast<fbx::KFbxSurfaceMaterial*>(r.material));
        if (textures) textures->GetDirectArray().SetAt(r.index, r.texture);
    }
    if (defaultIndex >= 0)
        materials->GetDirectArray().SetAt(defaultIndex, static_cast<fbx::KFbxSurfaceMaterial*>(_defaultMaterial));

    // One index per polygon, in the order the triangles were collected.
    const int polygons = static_cast<int>(_triangles.size());
    materials->GetIndexArray().Resize(polygons);
    // Fetched after Resize, so that it points at storage for all polygons.
    int* materialIndex = materials->GetIndexArray().Data();
    int* textureIndex = nullptr;
    if (textures) {
        textures->GetIndexArray().Resize(polygons);
        textureIndex = textures->GetIndexArray().Data();
    }
    for (int p = 0; p < polygons; ++p) {
        const int m = _triangles[std::size_t(p)].material;
        // buildMesh gives the default a number whenever a mesh mixes triangles with and without
        // material, so a -1 finds a valid index here.
        const int index = m >= 0 ? m : defaultIndex;
        materialIndex[p] = index;
        if (textureIndex) textureIndex[p] = index;
    }
}

}  // namespace pluginfbx
