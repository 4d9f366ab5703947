/*
 * Registers the thumbnail class, creates its two integer size properties with a default of 100,
 * and copies thumbnails.
 */
#include "fbx/core/KFbxThumbnail.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxThumbnail, "Thumbnail", "", "Thumbnail::")

bool KFbxThumbnail::ConstructProperties(bool forceSet) {
    if (!KFbxObject::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "CustomHeight", DTInteger, 100, forceSet);
    KFbxCreateTypedProperty(this, "CustomWidth", DTInteger, 100, forceSet);
    return true;
}

KFbxObject& KFbxThumbnail::Copy(const KFbxObject& from) {
    KFbxObject::Copy(from);
    // A source of another class passes only through the base copy, so the pixel data and its
    // format stay as they were.
    if (from.Is(KFbxThumbnail::ClassId)) {
        const auto& t = static_cast<const KFbxThumbnail&>(from);
        mFormat = t.mFormat;
        mSize = t.mSize;
        mEncoding = t.mEncoding;
        mImage = t.mImage;
    }
    return *this;
}

}  // namespace fbx
