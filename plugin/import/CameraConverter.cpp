/*
 * Turns a node's camera attribute into a koru::CameraView named after the node. Each setting is
 * copied only when the FBX property exists, so a missing one leaves the view's constructed value
 * in place. An attribute that is not a camera gives an error result and no view.
 */
#include "koru/CameraView.h"
#include "koru/Notify.h"
#include "fbx/scene/KFbxCamera.h"
#include "fbx/scene/KFbxNode.h"
#include "plugin/import/CameraLightConverter.h"

namespace pluginfbx {

using ReadResult = koruDB::ReaderWriter::ReadResult;

ReadResult convertCamera(const fbx::KFbxNode& node)
{
    // A language-level test: stereo cameras are cameras too.
    const auto* camera = dynamic_cast<const fbx::KFbxCamera*>(node.GetNodeAttribute());
    // A node without an attribute ends here too: dynamic_cast of a null pointer gives null.
    if (!camera) return ReadResult(ReadResult::ERROR_IN_READING_FILE, std::string("The attribute of FBX node \"") +
                                                                         node.GetName() + "\" is not a camera");

    koru::ref_ptr<koru::CameraView> view = new koru::CameraView();
    // Named after the node, which it stands for when the node has no transform.
    view->setName(node.GetName());
    if (const fbx::KFbxProperty fov = camera->FindProperty("FieldOfView"); fov.IsValid())
        view->setFieldOfView(fov.Get<double>());
    if (const fbx::KFbxProperty focal = camera->FindProperty("FocalLength"); focal.IsValid())
        view->setFocalLength(focal.Get<double>());
    if (const fbx::KFbxProperty mode = camera->FindProperty("ApertureMode"); mode.IsValid()) {
        // Any value but 1 or 2 is reported at WARN level and keeps the view's own mode; the camera
        // still loads.
        switch (mode.Get<int>()) {
        case 1: view->setFieldOfViewMode(koru::CameraView::HORIZONTAL); break;
        case 2: view->setFieldOfViewMode(koru::CameraView::VERTICAL); break;
        default:
            if (koru::isNotifyEnabled(koru::WARN))
                koru::notify(koru::WARN) << "readFbxCamera: Unsupported Camera aperture mode." << std::endl;
            break;
        }
    }
    return ReadResult(view.get(), ReadResult::FILE_LOADED);
}

}  // namespace pluginfbx
