#pragma once
// A small preview image of a scene or an animation stack: its pixel format,
// its side length and its pixel bytes as stored in FBX files ("Thumbnail"
// blocks), plus the properties such blocks carry ("CustomHeight",
// "CustomWidth").
#include <cstdint>
#include <vector>

#include "fbx/core/KFbxObject.h"

namespace fbx {

class KFbxThumbnail : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxThumbnail, KFbxObject)
public:
    // "Format": bytes per pixel 3 (RGB) or 4 (RGBA).
    enum EDataFormat { eRGB_24 = 0, eRGBA_32 = 1 };
    // "Size": the side length in pixels of the square image (0: not set).
    enum EImageSize { eNOT_SET = 0, e64x64 = 64, e128x128 = 128 };

    int GetDataFormat() const { return mFormat; }
    void SetDataFormat(int format) { mFormat = format; }
    int GetSize() const { return mSize; }
    void SetSize(int size) { mSize = size; }
    // "ImageEncoding": 0, uncompressed pixels; other encodings are kept as read.
    int GetEncoding() const { return mEncoding; }
    void SetEncoding(int encoding) { mEncoding = encoding; }
    // Bytes per pixel of the format (0 for a format this system does not know).
    int GetBytesPerPixel() const { return mFormat == eRGB_24 ? 3 : mFormat == eRGBA_32 ? 4 : 0; }

    // The pixel bytes, row after row.
    const std::vector<std::uint8_t>& GetThumbnailImage() const { return mImage; }
    void SetThumbnailImage(std::vector<std::uint8_t> image) { mImage = std::move(image); }

    KFbxProperty CustomHeight() const { return FindProperty("CustomHeight"); }
    KFbxProperty CustomWidth() const { return FindProperty("CustomWidth"); }

    // Copies the properties, the format, size, encoding and pixels.
    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxThumbnail(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool ConstructProperties(bool forceSet) override;

private:
    int mFormat = eRGB_24;
    int mSize = eNOT_SET;
    int mEncoding = 0;
    std::vector<std::uint8_t> mImage;
};

}  // namespace fbx
