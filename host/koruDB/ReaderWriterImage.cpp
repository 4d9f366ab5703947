/*
 * Reads common image formats into koru::Image through stb_image and writes PNG and TGA through
 * stb_image_write. A read goes from extension check to file search, loads the whole file into
 * memory, checks the header and size, and only then decodes. The decoded rows are flipped, because
 * the decoder and koru::Image order them differently. A write goes the other way: the pixels are
 * repacked as 8-bit rows, top row first, and passed to the encoder. Each failure is returned as a
 * result with a message naming the file.
 */
#include "koruDB/ReaderWriterImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "koru/GLEnums.h"
#include "koru/Image.h"
#include "koruDB/FileNameUtils.h"
#include "koruDB/FileUtils.h"

// The decoder and encoder are compiled here, once, with internal linkage so
// that they cannot clash with another copy in the same process.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
// Limits each side to 65536 pixels. It must be defined before stb_image.h is included, or the
// library applies its own default.
#define STBI_MAX_DIMENSIONS (1 << 16)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace koruDB {

namespace {

unsigned pixelFormatForComponents(int components)
{
    switch (components) {
    case 1: return koru::gl::LUMINANCE;
    case 2: return koru::gl::LUMINANCE_ALPHA;
    case 3: return koru::gl::RGB;
    case 4: return koru::gl::RGBA;
    // Zero marks a channel count without a pixel format; readImage turns it into an error.
    default: return 0;
    }
}

// Lets unique_ptr release decoder buffers with the library's own function on every return path.
struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

std::string failureReason()
{
    // The library may have no reason to give, and building a std::string from a null pointer is
    // undefined.
    const char* why = stbi_failure_reason();
    return why ? why : "unknown error";
}

// Number of channels a PNG or TGA file gets for an image pixel format, 0 when
// the format cannot be written.
int componentsForWriting(unsigned pixelFormat)
{
    switch (pixelFormat) {
    case koru::gl::LUMINANCE:
    case koru::gl::ALPHA: return 1;
    case koru::gl::LUMINANCE_ALPHA: return 2;
    case koru::gl::RGB:
    case koru::gl::BGR: return 3;
    case koru::gl::RGBA:
    case koru::gl::BGRA: return 4;
    default: return 0;
    }
}

unsigned char toByte(float v)
{
    // Values outside 0 to 1 are clamped, so bright HDR pixels become 255. In between, 0.5 gives
    // 127.5, which lround takes to 128.
    if (!(v > 0.0f)) return 0;  // also catches NaN
    if (v >= 1.0f) return 255;
    return static_cast<unsigned char>(std::lround(v * 255.0f));
}

// Tightly packed 8-bit rows, top row first, as the encoders want them.
bool packRowsTopDown(const koru::Image& image, int components, std::vector<unsigned char>& out)
{
    const int w = image.s();
    const int h = image.t();
    const unsigned fmt = image.getPixelFormat();
    const bool bgr = fmt == koru::gl::BGR || fmt == koru::gl::BGRA;
    out.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(components), 0);
    // For an image of 3 rows whose origin is not TOP_LEFT, output rows 0, 1 and 2 come from source
    // rows 2, 1 and 0.
    for (int y = 0; y < h; ++y) {
        // Output row 0 is the top of the picture.
        const int sourceRow = image.getOrigin() == koru::Image::TOP_LEFT ? y : h - 1 - y;
        unsigned char* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * components;
        // Byte images are copied a row at a time, which leaves any padding between source rows
        // behind. Other types go pixel by pixel through getColor and are reduced to 8 bits.
        if (image.getDataType() == koru::gl::UNSIGNED_BYTE) {
            const unsigned char* src = image.data(0, sourceRow);
            if (!src) return false;
            std::copy(src, src + static_cast<std::size_t>(w) * components, dst);
            // Swapping bytes 0 and 2 turns BGR into RGB; in BGRA the alpha at byte 3 stays in
            // place.
            if (bgr)
                for (int x = 0; x < w; ++x) std::swap(dst[x * components], dst[x * components + 2]);
        } else {
            for (int x = 0; x < w; ++x) {
                const koru::Vec4f c = image.getColor(x, sourceRow);
                unsigned char* p = dst + static_cast<std::size_t>(x) * components;
                switch (components) {
                // A one-channel file holds either alpha or luminance, so the source format decides
                // which component is kept.
                case 1: p[0] = toByte(fmt == koru::gl::ALPHA ? c[3] : c[0]); break;
                case 2: p[0] = toByte(c[0]); p[1] = toByte(c[3]); break;
                default:
                    p[0] = toByte(c[0]);
                    p[1] = toByte(c[1]);
                    p[2] = toByte(c[2]);
                    if (components == 4) p[3] = toByte(c[3]);
                }
            }
        }
    }
    return true;
}

// The JPEG decoder writes past its Huffman tables when a table declares
// more than 256 codes. Every table it would build is checked here first, by
// walking the markers the same way the decoder meets them.
bool jpegHuffmanTablesAreSafe(const unsigned char* d, std::size_t n)
{
    // Other formats pass at once, so the check can run on any file whatever its extension.
    if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return true;  // not a JPEG file
    std::size_t i = 2;
    while (i + 1 < n) {
        if (d[i] != 0xFF) {
            ++i;  // entropy-coded data or padding between segments
            continue;
        }
        const unsigned char m = d[i + 1];
        if (m == 0xFF) {
            ++i;  // fill byte
            continue;
        }
        if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;  // stuffed byte, TEM, SOI, restart markers: no length field
            continue;
        }
        if (m == 0xD9) return true;  // end of image
        if (i + 3 >= n) return true;
        // The length is big-endian and counts its own two bytes but not the marker. That is why
        // remaining starts at length - 2 and the next segment lies at i + 2 + length.
        const std::size_t length = (static_cast<std::size_t>(d[i + 2]) << 8) | d[i + 3];
        if (m == 0xC4) {
            std::size_t p = i + 4;
            long remaining = static_cast<long>(length) - 2;
            while (remaining > 0) {
                // Past the end of the file the decoder reads zeros, which
                // declare no codes; a table cut short still counts.
                if (p >= n) return true;
                std::size_t codes = 0;
                // Byte p holds the table's class and number, and the next 16 hold how many codes
                // there are of each length. With 12 codes a table takes 17 + 12 = 29 bytes, so a
                // segment of length 31 holds exactly one. Sixteen counts of up to 255 could add up
                // to 4080, hence the limit.
                for (std::size_t k = 1; k <= 16 && p + k < n; ++k) codes += d[p + k];
                if (codes > 256) return false;
                p += 17 + codes;
                remaining -= static_cast<long>(17 + codes);
            }
        }
        i += 2 + length;
    }
    return true;
}

// The whole file, or false when it cannot be read or is too large for the decoder.
bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // The upper bound is the largest 32-bit int, because readImage passes the size to the decoder
    // as an int.
    ok = ok && size >= 0 && static_cast<unsigned long long>(size) <= 0x7FFFFFFFull && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        // An empty file counts as read and leaves the vector empty, so the caller can report it
        // separately.
        ok = size == 0 || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

}  // namespace

// This list controls reading only; writeImage has its own check for the two formats it can encode.
// The extension is just a gate, since the decoder recognises the format from the content.
ReaderWriterImage::ReaderWriterImage()
{
    supportsExtension("png", "Portable Network Graphics image");
    supportsExtension("jpg", "JPEG image");
    supportsExtension("jpeg", "JPEG image");
    supportsExtension("tga", "Truevision TGA image");
    supportsExtension("bmp", "Windows bitmap image");
    supportsExtension("psd", "Photoshop image");
    supportsExtension("gif", "GIF image (first frame)");
    supportsExtension("hdr", "Radiance HDR image");
}

ReaderWriter::ReadResult ReaderWriterImage::readImage(const std::string& fileName, const Options* options) const
{
    // Declining comes before the file search, so a foreign extension gives FILE_NOT_HANDLED even
    // when the file is missing.
    if (!acceptsExtension(getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
    const std::string path = findDataFile(fileName, options, CASE_SENSITIVE);
    if (path.empty()) return ReadResult::FILE_NOT_FOUND;

    std::vector<unsigned char> file;
    if (!readWholeFile(path, file)) return ReadResult("cannot read image \"" + fileName + "\": cannot read the file");
    if (file.empty()) return ReadResult("cannot read image \"" + fileName + "\": the file is empty");
    if (!jpegHuffmanTablesAreSafe(file.data(), file.size()))
        return ReadResult("cannot read image \"" + fileName + "\": corrupt JPEG Huffman table");
    const unsigned char* bytes = file.data();
    const int length = static_cast<int>(file.size());

    int w = 0, h = 0, components = 0;
    // Only the header is parsed here, so the size limit can be applied before the decoder
    // allocates memory for the pixels.
    if (!stbi_info_from_memory(bytes, length, &w, &h, &components))
        return ReadResult("cannot read image \"" + fileName + "\": " + failureReason());
    const bool isFloat = stbi_is_hdr_from_memory(bytes, length) != 0;
    const bool is16 = !isFloat && stbi_is_16_bit_from_memory(bytes, length) != 0;
    // Bytes per channel in the decoded form. A 4096 x 4096 RGBA image with 16-bit channels needs
    // 4096 * 4096 * 4 * 2 = 134217728 bytes, which is then compared with kMaxImageBytes.
    const unsigned long long componentBytes = isFloat ? 4 : (is16 ? 2 : 1);
    if (w <= 0 || h <= 0 || components < 1 || components > 4 ||
        static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) * static_cast<unsigned long long>(components) *
                componentBytes > kMaxImageBytes)
        return ReadResult("cannot read image \"" + fileName + "\": image too large or malformed");

    int lw = 0, lh = 0, lc = 0;
    std::unique_ptr<void, StbFree> pixels;
    unsigned type = koru::gl::UNSIGNED_BYTE;
    // Each depth has its own decoder call, and type must match the call used. The final 0 asks for
    // the file's own channel count, returned in lc.
    if (isFloat) {
        pixels.reset(stbi_loadf_from_memory(bytes, length, &lw, &lh, &lc, 0));
        type = koru::gl::FLOAT;
    } else if (is16) {
        pixels.reset(stbi_load_16_from_memory(bytes, length, &lw, &lh, &lc, 0));
        type = koru::gl::UNSIGNED_SHORT;
    } else {
        pixels.reset(stbi_load_from_memory(bytes, length, &lw, &lh, &lc, 0));
    }
    if (!pixels) return ReadResult("cannot read image \"" + fileName + "\": " + failureReason());
    const unsigned pixelFormat = pixelFormatForComponents(lc);
    // The size limit was checked against the header's width and height, so a decode that delivers
    // other dimensions is rejected.
    if (pixelFormat == 0 || lw != w || lh != h)
        return ReadResult("cannot read image \"" + fileName + "\": unexpected pixel layout");

    koru::ref_ptr<koru::Image> image = new koru::Image();
    if (!image->setImage(lw, lh, 1, static_cast<int>(pixelFormat), pixelFormat, type,
                         static_cast<const unsigned char*>(pixels.get()), 1))
        return ReadResult("cannot read image \"" + fileName + "\": image too large");
    // The decoder delivers the top row first; images keep the bottom row first.
    image->flipVertical();
    // Stores the name as requested, not the path where the search found it.
    image->setFileName(fileName);
    // The result takes its own reference before the local ref_ptr lets go, so the image survives
    // the return.
    return ReadResult(image.get(), ReadResult::FILE_LOADED);
}

ReaderWriter::WriteResult ReaderWriterImage::writeImage(const koru::Image& image, const std::string& fileName,
                                                        const Options*) const
{
    const std::string ext = getLowerCaseFileExtension(fileName);
    // Declining with FILE_NOT_HANDLED is kept apart from the errors below, which mean that the
    // format is supported but this image cannot be written.
    if (ext != "png" && ext != "tga") return WriteResult::FILE_NOT_HANDLED;
    if (!image.valid() || image.r() != 1)
        return WriteResult("cannot write image \"" + fileName + "\": the image is empty or not two-dimensional");
    const int components = componentsForWriting(image.getPixelFormat());
    if (components == 0)
        return WriteResult("cannot write image \"" + fileName + "\": unsupported pixel format");
    const unsigned type = image.getDataType();
    if (type != koru::gl::UNSIGNED_BYTE && type != koru::gl::UNSIGNED_SHORT && type != koru::gl::FLOAT)
        return WriteResult("cannot write image \"" + fileName + "\": unsupported data type");

    std::vector<unsigned char> rows;
    // Fails when a byte image has no data pointer for one of its rows.
    if (!packRowsTopDown(image, components, rows))
        return WriteResult("cannot write image \"" + fileName + "\": inconsistent pixel storage");

    // The PNG encoder takes a row stride, which is width times channels because the rows are
    // packed without padding; the TGA encoder assumes that layout. The name is used as given, and
    // no missing folders are created.
    const int ok = ext == "png"
                       ? stbi_write_png(fileName.c_str(), image.s(), image.t(), components, rows.data(),
                                        image.s() * components)
                       : stbi_write_tga(fileName.c_str(), image.s(), image.t(), components, rows.data());
    if (!ok) return WriteResult("cannot write image file \"" + fileName + "\"");
    return WriteResult::FILE_SAVED;
}

}  // namespace koruDB
