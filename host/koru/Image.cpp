/*
 * Stores uncompressed pixel blocks and reads, flips and compares them. Allocation and both
 * setImage forms pass through checkLayout, which rejects bad sizes, formats and packings and
 * computes the byte count; a failure empties the image through clear. The static size functions
 * turn format, type and packing into a row stride, and pixel access, colour reads, the
 * translucency scan and the flip step by that stride. Layout fields and _data are set together, so
 * readers rely on valid() and range checks before touching memory.
 */
#include "koru/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace koru {

namespace {

// Largest pixel block an image may hold.
constexpr std::size_t kMaxImageBytes = std::size_t(1) << 30;

bool hasAlpha(unsigned format) {
    return format == gl::RGBA || format == gl::BGRA || format == gl::ALPHA || format == gl::LUMINANCE_ALPHA;
}

// Index of the alpha component within a pixel.
unsigned alphaIndex(unsigned format) {
    switch (format) {
    case gl::ALPHA: return 0;
    case gl::LUMINANCE_ALPHA: return 1;
    // The caller has already checked hasAlpha, so this case means RGBA or BGRA, whose alpha comes
    // fourth.
    default: return 3;
    }
}

// Half-float to float (for translucency checks of HALF_FLOAT images).
float halfToFloat(std::uint16_t h) {
    // Splits the value into 1 sign, 5 exponent and 10 mantissa bits. Exponent 0 means zero or a
    // subnormal, mant * 2^-24. Normal values add the implicit leading bit 0x400, and -25 combines
    // the exponent bias of 15 with the 10 mantissa bits. For 0x3c00, exp is 15 and mant 0, giving
    // 1024 * 2^-10 = 1.
    unsigned sign = (h >> 15) & 1u, exp = (h >> 10) & 0x1fu, mant = h & 0x3ffu;
    float v;
    if (exp == 0) v = std::ldexp(static_cast<float>(mant), -24);
    else if (exp == 31) v = mant ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else v = std::ldexp(static_cast<float>(mant | 0x400u), static_cast<int>(exp) - 25);
    return sign ? -v : v;
}

// Component value of one channel scaled to 0..1 (floats as they are).
double componentValue(const unsigned char* p, unsigned type) {
    // memcpy reads the wider types because p need not be aligned for them. Signed types divide by
    // their positive maximum and can go below 0; the clamp catches the one extra negative value,
    // as -128 / 127 would be about -1.008.
    switch (type) {
    case gl::UNSIGNED_BYTE: return *p / 255.0;
    case gl::BYTE: return std::max(-1.0, *reinterpret_cast<const signed char*>(p) / 127.0);
    case gl::UNSIGNED_SHORT: { std::uint16_t v; std::memcpy(&v, p, 2); return v / 65535.0; }
    case gl::SHORT: { std::int16_t v; std::memcpy(&v, p, 2); return std::max(-1.0, v / 32767.0); }
    case gl::UNSIGNED_INT: { std::uint32_t v; std::memcpy(&v, p, 4); return v / 4294967295.0; }
    case gl::INT: { std::int32_t v; std::memcpy(&v, p, 4); return std::max(-1.0, v / 2147483647.0); }
    case gl::FLOAT: { float v; std::memcpy(&v, p, 4); return v; }
    case gl::HALF_FLOAT: { std::uint16_t v; std::memcpy(&v, p, 2); return halfToFloat(v); }
    case gl::DOUBLE: { double v; std::memcpy(&v, p, 8); return v; }
    default: return 0.0;
    }
}

} // namespace

Image::Image(const Image& image, const CopyOp& copyop)
    : Object(image, copyop), _fileName(image._fileName), _s(image._s), _t(image._t), _r(image._r),
      _internalTextureFormat(image._internalTextureFormat), _pixelFormat(image._pixelFormat),
      _dataType(image._dataType), _packing(image._packing), _origin(image._origin), _data(image._data) {}

unsigned Image::computeNumComponents(unsigned pixelFormat) {
    switch (pixelFormat) {
    case gl::RED:
    case gl::ALPHA:
    case gl::LUMINANCE: return 1;
    case gl::LUMINANCE_ALPHA:
    case gl::RG: return 2;
    case gl::RGB:
    case gl::BGR: return 3;
    case gl::RGBA:
    case gl::BGRA: return 4;
    default: return 0;
    }
}

unsigned Image::computeComponentSizeInBits(unsigned type) {
    switch (type) {
    case gl::BYTE:
    case gl::UNSIGNED_BYTE: return 8;
    case gl::SHORT:
    case gl::UNSIGNED_SHORT:
    case gl::HALF_FLOAT: return 16;
    case gl::INT:
    case gl::UNSIGNED_INT:
    case gl::FLOAT: return 32;
    case gl::DOUBLE: return 64;
    default: return 0;
    }
}

unsigned Image::computePixelSizeInBits(unsigned pixelFormat, unsigned type) {
    return computeNumComponents(pixelFormat) * computeComponentSizeInBits(type);
}

unsigned Image::computeRowWidthInBytes(int width, unsigned pixelFormat, unsigned type, int packing) {
    if (width <= 0) return 0;
    if (packing != 1 && packing != 2 && packing != 4 && packing != 8) packing = 1;
    std::size_t bytes = static_cast<std::size_t>(width) * computePixelSizeInBits(pixelFormat, type) / 8;
    std::size_t p = static_cast<std::size_t>(packing);
    // Rounds up to the next multiple of the packing: 3 RGB byte pixels with packing 4 take 9
    // bytes, and (9 + 3) / 4 * 4 = 12.
    bytes = (bytes + p - 1) / p * p;
    // A row too long for unsigned reports 0, which checkLayout treats as a failure.
    return bytes > std::numeric_limits<unsigned>::max() ? 0u : static_cast<unsigned>(bytes);
}

// Leaves bytes at 0 on failure. An unsupported packing is refused here, whereas
// computeRowWidthInBytes would quietly use 1.
bool Image::checkLayout(int s, int t, int r, unsigned pixelFormat, unsigned type, int packing, std::size_t& bytes) const {
    bytes = 0;
    if (s <= 0 || t <= 0 || r <= 0) return false;
    if (packing != 1 && packing != 2 && packing != 4 && packing != 8) return false;
    if (computePixelSizeInBits(pixelFormat, type) == 0) return false;
    std::size_t row = computeRowWidthInBytes(s, pixelFormat, type, packing);
    if (row == 0) return false;
    // Check the product against the limit without overflowing.
    if (row > kMaxImageBytes / static_cast<std::size_t>(t)) return false;
    // The division test above bounds this product by the limit, and the next one does the same for
    // the depth. With rows of 4096 bytes, 2^30 / 262144 is 4096, so 262144 rows just fit and one
    // more is refused.
    std::size_t plane = row * static_cast<std::size_t>(t);
    if (plane > kMaxImageBytes / static_cast<std::size_t>(r)) return false;
    bytes = plane * static_cast<std::size_t>(r);
    return true;
}

bool Image::allocateImage(int s, int t, int r, unsigned pixelFormat, unsigned type, int packing) {
    std::size_t bytes;
    if (!checkLayout(s, t, r, pixelFormat, type, packing, bytes)) {
        clear();
        return false;
    }
    _data.assign(bytes, 0);
    _s = s;
    _t = t;
    _r = r;
    _pixelFormat = pixelFormat;
    _dataType = type;
    _packing = packing;
    // An internal format chosen beforehand is kept; only an unset one follows the pixel format.
    if (_internalTextureFormat == 0) _internalTextureFormat = static_cast<int>(pixelFormat);
    return true;
}

bool Image::setImage(int s, int t, int r, int internalTextureFormat, unsigned pixelFormat, unsigned type,
                     const unsigned char* data, int packing) {
    std::size_t bytes;
    if (!data || !checkLayout(s, t, r, pixelFormat, type, packing, bytes)) {
        clear();
        return false;
    }
    _data.assign(data, data + bytes);
    _s = s;
    _t = t;
    _r = r;
    _internalTextureFormat = internalTextureFormat;
    _pixelFormat = pixelFormat;
    _dataType = type;
    _packing = packing;
    return true;
}

bool Image::setImage(int s, int t, int r, int internalTextureFormat, unsigned pixelFormat, unsigned type,
                     std::vector<unsigned char>&& data, int packing) {
    std::size_t bytes;
    // The size must include row padding: 3 x 2 RGB byte pixels with packing 4 need 24 bytes, not
    // 18. On failure the caller's vector has not been moved from and keeps its pixels.
    if (!checkLayout(s, t, r, pixelFormat, type, packing, bytes) || data.size() != bytes) {
        clear();
        return false;
    }
    _data = std::move(data);
    _s = s;
    _t = t;
    _r = r;
    _internalTextureFormat = internalTextureFormat;
    _pixelFormat = pixelFormat;
    _dataType = type;
    _packing = packing;
    return true;
}

void Image::clear() {
    // Only pixels and layout are reset; the file name and origin stay as they were.
    _data.clear();
    _data.shrink_to_fit();
    _s = _t = _r = 0;
    _pixelFormat = 0;
    _dataType = 0;
    _internalTextureFormat = 0;
    _packing = 1;
}

unsigned char* Image::data(int column, int row, int image) {
    return const_cast<unsigned char*>(static_cast<const Image*>(this)->data(column, row, image));
}

const unsigned char* Image::data(int column, int row, int image) const {
    if (!valid() || column < 0 || row < 0 || image < 0 || column >= _s || row >= _t || image >= _r) return nullptr;
    // Widening to std::size_t first keeps the product out of int. In a 3 x 2 RGB byte image with
    // packing 4, pixel (1, 1) starts at 1 * 12 + 1 * 3 = 15.
    std::size_t offset = (static_cast<std::size_t>(image) * _t + row) * getRowSizeInBytes() +
                         static_cast<std::size_t>(column) * getPixelSizeInBits() / 8;
    return _data.data() + offset;
}

Vec4f Image::getColor(int column, int row, int image) const {
    const unsigned char* p = data(column, row, image);
    if (!p) return {0, 0, 0, 0};
    unsigned comp = computeNumComponents(_pixelFormat);
    unsigned step = computeComponentSizeInBits(_dataType) / 8;
    // c is the result in red, green, blue, alpha order and starts as opaque black, which supplies
    // the channels a format lacks. v takes the components in stored order, and the switch maps
    // them across, so BGR swaps the first and third.
    float c[4] = {0, 0, 0, 1};
    float v[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < comp && i < 4; ++i) v[i] = static_cast<float>(componentValue(p + i * step, _dataType));
    switch (_pixelFormat) {
    case gl::LUMINANCE: c[0] = c[1] = c[2] = v[0]; break;
    case gl::LUMINANCE_ALPHA: c[0] = c[1] = c[2] = v[0]; c[3] = v[1]; break;
    case gl::ALPHA: c[3] = v[0]; break;
    case gl::RED: c[0] = v[0]; break;
    case gl::RG: c[0] = v[0]; c[1] = v[1]; break;
    case gl::RGB: c[0] = v[0]; c[1] = v[1]; c[2] = v[2]; break;
    case gl::BGR: c[0] = v[2]; c[1] = v[1]; c[2] = v[0]; break;
    case gl::RGBA: c[0] = v[0]; c[1] = v[1]; c[2] = v[2]; c[3] = v[3]; break;
    case gl::BGRA: c[0] = v[2]; c[1] = v[1]; c[2] = v[0]; c[3] = v[3]; break;
    default: break;
    }
    return {c[0], c[1], c[2], c[3]};
}

bool Image::isImageTranslucent() const {
    if (!valid() || !hasAlpha(_pixelFormat)) return false;
    unsigned step = computeComponentSizeInBits(_dataType) / 8;
    unsigned pixelBytes = getPixelSizeInBits() / 8;
    if (step == 0 || pixelBytes == 0) return false;
    unsigned a = alphaIndex(_pixelFormat);
    std::size_t row = getRowSizeInBytes();
    for (int img = 0; img < _r; ++img)
        for (int y = 0; y < _t; ++y) {
            // Each row starts from the stride, so padding bytes are not mistaken for alpha.
            const unsigned char* p = _data.data() + (static_cast<std::size_t>(img) * _t + y) * row;
            for (int x = 0; x < _s; ++x, p += pixelBytes) {
                const unsigned char* c = p + a * step;
                switch (_dataType) {
                case gl::UNSIGNED_BYTE:
                    if (*c != 255) return true;
                    break;
                case gl::UNSIGNED_SHORT: {
                    std::uint16_t v;
                    std::memcpy(&v, c, 2);
                    if (v != 65535) return true;
                    break;
                }
                case gl::UNSIGNED_INT: {
                    std::uint32_t v;
                    std::memcpy(&v, c, 4);
                    if (v != 0xffffffffu) return true;
                    break;
                }
                default:
                    // Signed and floating types land here. A float alpha above 1 counts as opaque,
                    // and so does NaN, since its comparison with 1.0 is false.
                    if (componentValue(c, _dataType) < 1.0) return true;
                    break;
                }
            }
        }
    return false;
}

void Image::flipVertical() {
    if (!valid() || _t < 2) return;
    std::size_t row = getRowSizeInBytes();
    std::vector<unsigned char> tmp(row);
    for (int img = 0; img < _r; ++img) {
        unsigned char* base = _data.data() + static_cast<std::size_t>(img) * _t * row;
        // Swaps rows from both ends inwards within each depth slice: of 5 rows, 0 and 4, then 1
        // and 3 change places, and the middle one stays.
        for (int y = 0; y < _t / 2; ++y) {
            unsigned char* a = base + static_cast<std::size_t>(y) * row;
            unsigned char* b = base + static_cast<std::size_t>(_t - 1 - y) * row;
            std::memcpy(tmp.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, tmp.data(), row);
        }
    }
    // The flag changes with the rows, so the pixels still describe the same picture. The early
    // return for a single row leaves it alone.
    _origin = _origin == BOTTOM_LEFT ? TOP_LEFT : BOTTOM_LEFT;
}

int Image::compare(const Image* a, const Image* b) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    if (int c = a->_fileName.compare(b->_fileName)) return c < 0 ? -1 : 1;
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (int c = cmp(a->_s, b->_s)) return c;
    if (int c = cmp(a->_t, b->_t)) return c;
    if (int c = cmp(a->_r, b->_r)) return c;
    if (int c = cmp(a->_pixelFormat, b->_pixelFormat)) return c;
    if (int c = cmp(a->_dataType, b->_dataType)) return c;
    if (int c = cmp(a->_packing, b->_packing)) return c;
    if (a->_data.size() != b->_data.size()) return a->_data.size() < b->_data.size() ? -1 : 1;
    if (a->_data.empty()) return 0;
    // The sizes are equal and non-zero by now. The comparison covers row padding too, so images
    // with the same visible pixels can still differ. Origin and internal format take no part in
    // the order.
    int c = std::memcmp(a->_data.data(), b->_data.data(), a->_data.size());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace koru
