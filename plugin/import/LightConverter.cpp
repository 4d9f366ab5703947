/*
 * Builds a koru::LightSource with one koru::Light from a node's light attribute. The light type is
 * read first because it decides the position's w and whether the cone properties are looked at;
 * decay and colours follow for every type. Missing properties fall back to fixed values or leave
 * the light's own setting. The caller's counter supplies the light number and moves on once per
 * light made.
 */
#include <algorithm>

#include "koru/Light.h"
#include "koru/LightSource.h"
#include "fbx/scene/KFbxLight.h"
#include "fbx/scene/KFbxNode.h"
#include "plugin/import/CameraLightConverter.h"

namespace pluginfbx {

using ReadResult = koruDB::ReaderWriter::ReadResult;

namespace {

koru::Vec3f colour(const fbx::KFbxProperty& property, const koru::Vec3f& fallback)
{
    if (!property.IsValid()) return fallback;
    const fbx::fbxDouble3 c = property.Get<fbx::fbxDouble3>();
    return koru::Vec3f(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
}

}  // namespace

// A failed call leaves lightCounter as it was, so nodes without a light use up no number.
ReadResult convertLight(const fbx::KFbxNode& node, int& lightCounter)
{
    const auto* fbxLight = dynamic_cast<const fbx::KFbxLight*>(node.GetNodeAttribute());
    if (!fbxLight) return ReadResult(ReadResult::ERROR_IN_READING_FILE, std::string("The attribute of FBX node \"") +
                                                                           node.GetName() + "\" is not a light");

    koru::ref_ptr<koru::Light> light = new koru::Light();
    koru::ref_ptr<koru::LightSource> source = new koru::LightSource();
    source->setLight(light.get());
    // Named after the node, which it stands for when the node has no transform.
    source->setName(node.GetName());
    // Post-increment: with lightCounter at 2 this light gets number 2 and the next one 3.
    light->setLightNum(lightCounter++);

    const fbx::KFbxProperty typeProperty = fbxLight->FindProperty("LightType");
    const int type = typeProperty.IsValid() ? typeProperty.Get<int>() : 0;
    // A directional ("Infinite") light sits at infinity.
    light->setPosition(koru::Vec4f(0, 0, 0, type == 1 ? 0.0f : 1.0f));

    // Without a LightType the type is 0, so the light stays positional and gets no cone.
    if (type == 2) {
        const fbx::KFbxProperty coneProperty = fbxLight->FindProperty("Cone angle");
        const fbx::KFbxProperty hotProperty = fbxLight->FindProperty("HotSpot");
        const double cone = coneProperty.IsValid() ? coneProperty.Get<double>() : 45.0;
        const double hot = hotProperty.IsValid() ? hotProperty.Get<double>() : 45.0;
        light->setSpotCutoff(static_cast<float>(cone));
        // The exponent grows as the hot spot narrows, capped at 128.
        const float h = std::max(static_cast<float>(hot), 0.467532f);
        // A hot spot of 45 gives (4 - 1) / 3 = 1; the lower bound 0.467532 gives (385 - 1) / 3 =
        // 128. The bound also keeps a hot spot of 0 from dividing by zero.
        light->setSpotExponent((180.0f / h - 1.0f) / 3.0f);
    }

    const fbx::KFbxProperty decayType = fbxLight->FindProperty("DecayType");
    const fbx::KFbxProperty decayStart = fbxLight->FindProperty("DecayStart");
    if (decayType.IsValid() && decayStart.IsValid()) {
        const float d = static_cast<float>(decayStart.Get<double>());
        // Types 2 and 3 share the quadratic term; other values leave the attenuation untouched.
        switch (decayType.Get<int>()) {
        case 1: light->setLinearAttenuation(d); break;
        case 2:
        case 3: light->setQuadraticAttenuation(d); break;
        default: break;
        }
    }

    // Intensity is a percentage: 50 turns white into 0.5 grey, and 200 gives 2, as nothing is
    // clamped here.
    koru::Vec3f c = colour(fbxLight->FindProperty("Color"), koru::Vec3f(1, 1, 1));
    if (const fbx::KFbxProperty intensity = fbxLight->FindProperty("Intensity"); intensity.IsValid())
        c *= static_cast<float>(intensity.Get<double>()) * 0.01f;
    // The shadow colour becomes the ambient term and is not scaled by the intensity.
    const koru::Vec3f s = colour(fbxLight->FindProperty("ShadowColor"), koru::Vec3f(0, 0, 0));
    light->setDiffuse(koru::Vec4f(c[0], c[1], c[2], 1.0f));
    light->setSpecular(koru::Vec4f(c[0], c[1], c[2], 1.0f));
    light->setAmbient(koru::Vec4f(s[0], s[1], s[2], 1.0f));
    return ReadResult(source.get(), ReadResult::FILE_LOADED);
}

}  // namespace pluginfbx
