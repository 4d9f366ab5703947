#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "koru/GLEnums.h"
#include "koru/Object.h"
#include "koru/Vec.h"

namespace koru {

// Pixel block with its own storage: width s, height t, depth r, a pixel
// format (gl::RGB, gl::RGBA, gl::LUMINANCE ...) and a data type
// (gl::UNSIGNED_BYTE, gl::UNSIGNED_SHORT, gl::FLOAT ...). Rows are stored
// bottom to top unless the origin says TOP_LEFT, each row padded to the
// packing (1, 2, 4 or 8 bytes).
class KORU_EXPORT Image : public Object {
public:
    enum Origin { BOTTOM_LEFT, TOP_LEFT };

    Image() = default;
    // Pixel data is always copied.
    Image(const Image& image, const CopyOp& copyop = CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koru, Image)

    void setFileName(const std::string& fileName) { _fileName = fileName; }
    const std::string& getFileName() const { return _fileName; }

    // Allocates zeroed storage for the size and format. Returns false (and
    // leaves the image empty) for a non-positive size, an unknown format or
    // type, or a size beyond 1 GiB.
    bool allocateImage(int s, int t, int r, unsigned pixelFormat, unsigned type, int packing = 1);
    // Copies the pixels from data (which must hold getImageSizeInBytes for the
    // given size and format). Same failures as allocateImage; a null data
    // pointer fails too.
    bool setImage(int s, int t, int r, int internalTextureFormat, unsigned pixelFormat, unsigned type,
                  const unsigned char* data, int packing = 1);
    // Takes the pixel vector (moved in); its size must match exactly.
    bool setImage(int s, int t, int r, int internalTextureFormat, unsigned pixelFormat, unsigned type,
                  std::vector<unsigned char>&& data, int packing = 1);
    void clear();

    int s() const { return _s; }
    int t() const { return _t; }
    int r() const { return _r; }
    bool valid() const { return _s > 0 && _t > 0 && _r > 0 && !_data.empty(); }
    unsigned getPixelFormat() const { return _pixelFormat; }
    unsigned getDataType() const { return _dataType; }
    int getInternalTextureFormat() const { return _internalTextureFormat; }
    void setInternalTextureFormat(int f) { _internalTextureFormat = f; }
    int getPacking() const { return _packing; }
    void setOrigin(Origin o) { _origin = o; }
    Origin getOrigin() const { return _origin; }

    unsigned char* data() { return _data.empty() ? nullptr : _data.data(); }
    const unsigned char* data() const { return _data.empty() ? nullptr : _data.data(); }
    // Start of pixel (column, row[, image]); nullptr when out of range.
    unsigned char* data(int column, int row = 0, int image = 0);
    const unsigned char* data(int column, int row = 0, int image = 0) const;
    const std::vector<unsigned char>& getDataVector() const { return _data; }

    unsigned getPixelSizeInBits() const { return computePixelSizeInBits(_pixelFormat, _dataType); }
    unsigned getRowSizeInBytes() const { return computeRowWidthInBytes(_s, _pixelFormat, _dataType, _packing); }
    unsigned getImageSizeInBytes() const { return getRowSizeInBytes() * static_cast<unsigned>(_t); }
    unsigned getTotalSizeInBytes() const { return static_cast<unsigned>(_data.size()); }

    // Colour of a pixel scaled to 0..1 (missing channels: colour 0, alpha 1).
    Vec4f getColor(int column, int row = 0, int image = 0) const;
    // True when the format has an alpha channel and some pixel's alpha is
    // below its maximum (255, 65535, 1.0 ...).
    bool isImageTranslucent() const;
    // Reverses the row order.
    void flipVertical();

    // Orders two images (null first) by file name, size, format, type and
    // pixel bytes: -1, 0 or 1.
    static int compare(const Image* a, const Image* b);

    // Components per pixel of the format (0 if unknown).
    static unsigned computeNumComponents(unsigned pixelFormat);
    // Bits per component of the data type (0 if unknown).
    static unsigned computeComponentSizeInBits(unsigned type);
    static unsigned computePixelSizeInBits(unsigned pixelFormat, unsigned type);
    static unsigned computeRowWidthInBytes(int width, unsigned pixelFormat, unsigned type, int packing);

protected:
    ~Image() override = default;

private:
    bool checkLayout(int s, int t, int r, unsigned pixelFormat, unsigned type, int packing, std::size_t& bytes) const;

    std::string _fileName;
    int _s = 0, _t = 0, _r = 0;
    int _internalTextureFormat = 0;
    unsigned _pixelFormat = 0;
    unsigned _dataType = 0;
    int _packing = 1;
    Origin _origin = BOTTOM_LEFT;
    std::vector<unsigned char> _data;
};

} // namespace koru
