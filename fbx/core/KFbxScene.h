#pragma once
// A scene: a document with a root node, global settings and document information.
#include "fbx/core/KFbxDocument.h"

#include <vector>

namespace fbx {

class KFbxNode;
class KFbxGlobalSettings;
class KFbxAnimEvaluator;
class KFbxAnimStack;

class KFbxScene : public KFbxDocument {
    KFBXOBJECT_DECLARE(KFbxScene, KFbxDocument)
public:
    // The node "RootNode"; its children are the scene's top-level nodes.
    // (Defined with the node class, in the scene layer.)
    KFbxNode* GetRootNode() const;
    // The first member of class KFbxGlobalSettings, or none.
    KFbxGlobalSettings* GetGlobalSettings() const;

    // The first member of class KFbxAnimEvaluator (cached); when there is none a
    // "KFbxAnimEvalClassic" named "FbxSdkDefaultEvaluator" is made as a system member.
    // Nothing while the animation classes are not registered.
    KFbxObject* GetEvaluatorObject();
    template <class T = KFbxAnimEvaluator>
    T* GetEvaluator() { return static_cast<T*>(GetEvaluatorObject()); }

    // The animation stack the import conversion and the evaluator use (not owned; cleared
    // when it leaves the scene). Set through the object or by member name.
    KFbxObject* GetCurrentAnimationStackObject() const { return mCurrentStack; }
    template <class T = KFbxAnimStack>
    T* GetCurrentAnimationStackPtr() const { return static_cast<T*>(mCurrentStack); }
    bool SetCurrentAnimationStackObject(KFbxObject* stack);

    // Empties the scene: destroys every member, then has again a root node and new
    // global settings, and no document information.
    void Clear();

    // Members of class KFbxTexture / KFbxSurfaceMaterial (by registered class name), in member order.
    std::vector<KFbxObject*> GetTextures() const;
    std::vector<KFbxObject*> GetMaterials() const;
    std::vector<KFbxObject*> GetMembersOfClass(const char* className) const;

    // Fix-ups the readers run after reading and the writers before writing. They are
    // carried out by the layers that own meshes, materials, textures and node attributes
    // (installed by the scene layer when the first manager is made, see KFbxLayers.h);
    // each returns false when it could not be carried out.
    bool ConvertMaterialIndexes();   // after reading FBX 6
    bool ConvertTextureIndexes();    // after reading
    bool CorrectInheritTypes();      // after reading
    bool PrepareMaterialsForWrite(); // material pass before writing
    bool PrepareTexturesForWrite();  // texture pass before writing
    // The sequences: FBX 7 reading runs texture indexes then inherit types; FBX 6 reading
    // runs material indexes first. True when every step ran.
    bool PostReadFixups(bool fbx6);
    bool PreWriteFixups();

    bool ConnectNotify(const KFbxConnectEvent& event) override;
    bool IsOwnedSource(const KFbxObject& source, bool recursive) const override;

protected:
    KFbxScene(KFbxSdkManager& manager, const char* name) : KFbxDocument(manager, name) {}
    void Construct(const KFbxObject* from) override;
    void Destruct(bool recursive, bool dependents) override;

private:
    void CreateRootAndSettings(const KFbxObject* settingsFrom);
    KFbxObject* mRootNode = nullptr;  // the root node, seen as an object by the core
    KFbxObject* mEvaluator = nullptr;
    KFbxObject* mCurrentStack = nullptr;
    bool mClearing = false;
};

namespace detail {
enum SceneFixup {
    eMaterialIndexConversion,
    eTextureIndexConversion,
    eInheritTypeCorrection,
    eMaterialPass,
    eTexturePass,
    eSceneFixupCount
};
using SceneFixupFn = bool (*)(KFbxScene& scene);
// The implementation of each fix-up, installed by the layer that owns it (see KFbxLayers.h).
SceneFixupFn GetSceneFixup(SceneFixup which);
void SetSceneFixup(SceneFixup which, SceneFixupFn fn);
}  // namespace detail

}  // namespace fbx
