#pragma once
// Cameras and lights of an import: a camera attribute becomes a
// koru::CameraView, a light attribute a koru::LightSource holding a
// koru::Light. The node's transform places them (node conversion).

#include "koruDB/ReaderWriter.h"

namespace fbx {
class KFbxNode;
}

namespace pluginfbx {

// The node's default attribute as a camera view; status 5 when it is not a
// camera.
koruDB::ReaderWriter::ReadResult convertCamera(const fbx::KFbxNode& node);

// The node's default attribute as a light source numbered `lightCounter`,
// which then counts on; status 5 when it is not a light.
koruDB::ReaderWriter::ReadResult convertLight(const fbx::KFbxNode& node, int& lightCounter);

}  // namespace pluginfbx
