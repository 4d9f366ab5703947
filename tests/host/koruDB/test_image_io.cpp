/*
 * Writes pictures to temporary files, reads them back through koruDB and compares pixels, formats
 * and status codes. PNG and TGA go through koruDB in both directions; BMP, JPEG and HDR files come
 * from the stb encoder, and the GIF and PSD files from the byte arrays below. Images hold their
 * bottom row first unless their origin says otherwise, while the encoders take the top row first,
 * so many checks depend on the row number. The last test feeds damaged copies of all seven formats
 * to the reader.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "koru/Image.h"
#include "koruDB/ReadFile.h"
#include "koruDB/Registry.h"
#include "koruDB/WriteFile.h"

// Files in formats the host reads but does not write are made here with the
// encoder directly (its own private copy).
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

using korutest::TempDir;

// A 1x1 GIF whose only colour is the transparent one.
const unsigned char kGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                              0x21, 0xf9, 4, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b};

// A 1x1 uncompressed RGB Photoshop file holding (10, 20, 30).
const unsigned char kPsd[] = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 3,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30};

// The size is passed along because the data contains zero bytes, at which a string built from the
// pointer alone would end.
std::string bytesOf(const unsigned char* data, std::size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }
using ReadResult = koruDB::ReaderWriter::ReadResult;
using WriteResult = koruDB::ReaderWriter::WriteResult;

// A 3 x 2 picture whose pixels all differ; row 0 is the bottom row.
koru::ref_ptr<koru::Image> makeImage(unsigned format, int components)
{
    // Each channel value is 10 + 100 * row + 30 * column + 7 * channel. The largest, at row 1,
    // column 2, channel 3, is 10 + 100 + 60 + 21 = 191, so nothing wraps in a byte, and a swapped
    // row, column or channel shows up as a different value.
    std::vector<unsigned char> pixels;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            for (int c = 0; c < components; ++c)
                pixels.push_back(static_cast<unsigned char>(10 + row * 100 + col * 30 + c * 7));
    koru::ref_ptr<koru::Image> image = new koru::Image();
    // The same constant serves as internal format and as pixel format. A refused layout is
    // reported to the caller as a null pointer.
    if (!image->setImage(3, 2, 1, static_cast<int>(format), format, koru::gl::UNSIGNED_BYTE, pixels.data()))
        return nullptr;
    return image;
}

// Size, format and data type are asserted first because the loops read both images with the bounds
// and channel count of a. A failed ASSERT leaves only this function, not the calling test, and
// stops at the first pixel that differs. Pixels are reached through data(col, row), so padding at
// the end of a row would not matter.
void expectSamePixels(const koru::Image& a, const koru::Image& b)
{
    ASSERT_EQ(a.s(), b.s());
    ASSERT_EQ(a.t(), b.t());
    ASSERT_EQ(a.getPixelFormat(), b.getPixelFormat());
    ASSERT_EQ(a.getDataType(), b.getDataType());
    const unsigned components = koru::Image::computeNumComponents(a.getPixelFormat());
    for (int row = 0; row < a.t(); ++row)
        for (int col = 0; col < a.s(); ++col)
            for (unsigned c = 0; c < components; ++c)
                ASSERT_EQ(a.data(col, row)[c], b.data(col, row)[c]) << "pixel " << col << "," << row << " channel " << c;
}

TEST(ImageIO, WriteThenReadGivesTheSamePixelsTheRightWayUp)
{
    TempDir tmp;
    const struct {
        unsigned format;
        int components;
    } layouts[] = {{koru::gl::RGBA, 4}, {koru::gl::RGB, 3}, {koru::gl::LUMINANCE, 1}, {koru::gl::LUMINANCE_ALPHA, 2}};
    // Both formats must keep all four layouts as they are: expectSamePixels also compares the
    // pixel format, so a grey image that came back as RGB would fail.
    for (const char* ext : {"png", "tga"}) {
        for (const auto& layout : layouts) {
            SCOPED_TRACE(std::string(ext) + " with " + std::to_string(layout.components) + " channels");
            koru::ref_ptr<koru::Image> image = makeImage(layout.format, layout.components);
            ASSERT_TRUE(image.valid());
            // Each layout gets its own file name, so a write that did nothing cannot be hidden by
            // the file of an earlier round.
            const std::string file = tmp.file("img" + std::to_string(layout.components) + "." + ext);
            ASSERT_TRUE(koruDB::writeImageFile(*image, file));
            koru::ref_ptr<koru::Image> back = koruDB::readImageFile(file);
            ASSERT_TRUE(back.valid());
            // The reader records the path it was given in the image.
            EXPECT_EQ(back->getFileName(), file);
            expectSamePixels(*image, *back);
        }
    }
}

TEST(ImageIO, TopLeftOriginAndBgrAreWrittenAsSeen)
{
    TempDir tmp;
    // Stored top row first and in BGR order: the file must show the same picture.
    koru::ref_ptr<koru::Image> rgb = makeImage(koru::gl::RGB, 3);
    // Rows are taken from 1 down to 0 and red and blue are swapped. The first pixel stored is the
    // top left one: 110, 117, 124 in rgb becomes 124, 117, 110 here.
    std::vector<unsigned char> flippedBgr;
    for (int row = 1; row >= 0; --row)
        for (int col = 0; col < 3; ++col) {
            const unsigned char* p = rgb->data(col, row);
            flippedBgr.insert(flippedBgr.end(), {p[2], p[1], p[0]});
        }
    koru::ref_ptr<koru::Image> bgr = new koru::Image();
    ASSERT_TRUE(bgr->setImage(3, 2, 1, koru::gl::RGB, koru::gl::BGR, koru::gl::UNSIGNED_BYTE, flippedBgr.data()));
    // This declares the first stored row to be the top one. Without it the writer would take that
    // row for the bottom and the file would be upside down.
    bgr->setOrigin(koru::Image::TOP_LEFT);
    ASSERT_TRUE(koruDB::writeImageFile(*bgr, tmp.file("bgr.png")));
    koru::ref_ptr<koru::Image> back = koruDB::readImageFile(tmp.file("bgr.png"));
    ASSERT_TRUE(back.valid());
    // The comparison is with the bottom-first RGB image, so both the row order and the channel
    // order must have been converted on the way.
    expectSamePixels(*rgb, *back);
}

TEST(ImageIO, ReadsFormatsMadeByOtherEncoders)
{
    TempDir tmp;
    // The stb encoder takes the top row first: red and green above, blue and white below.
    const unsigned char rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ASSERT_TRUE(stbi_write_bmp(tmp.file("a.bmp").c_str(), 2, 2, 3, rgb));
    ASSERT_TRUE(stbi_write_jpg(tmp.file("a.jpg").c_str(), 2, 2, 3, rgb, 100));
    // Values above 1 show that the HDR path keeps floats and does not clamp them to a byte range.
    const float hdr[2 * 2 * 3] = {1.5f, 0, 0, 0, 2.0f, 0, 0, 0, 0.25f, 4.0f, 4.0f, 4.0f};
    ASSERT_TRUE(stbi_write_hdr(tmp.file("a.hdr").c_str(), 2, 2, 3, hdr));

    koru::ref_ptr<koru::Image> bmp = koruDB::readImageFile(tmp.file("a.bmp"));
    ASSERT_TRUE(bmp.valid());
    EXPECT_EQ(bmp->getPixelFormat(), koru::gl::RGB);
    // The file's first row is the top: red at top left, which is row 1 here.
    const unsigned char* topLeft = bmp->data(0, 1);
    EXPECT_EQ(topLeft[0], 255);
    EXPECT_EQ(topLeft[1], 0);

    koru::ref_ptr<koru::Image> jpg = koruDB::readImageFile(tmp.file("a.jpg"));
    ASSERT_TRUE(jpg.valid());
    // JPEG is lossy, so only the size and data type are checked here, not exact colours.
    EXPECT_EQ(jpg->s(), 2);
    EXPECT_EQ(jpg->getDataType(), koru::gl::UNSIGNED_BYTE);

    koru::ref_ptr<koru::Image> h = koruDB::readImageFile(tmp.file("a.hdr"));
    ASSERT_TRUE(h.valid());
    EXPECT_EQ(h->getDataType(), koru::gl::FLOAT);
    // Column 1 of row 0 is the bottom right pixel, which is the last one in the array above (4, 4,
    // 4).
    const float* brightest = reinterpret_cast<const float*>(h->data(1, 0));
    // HDR files keep 8-bit mantissas with a shared exponent, so the values are compared with a
    // tolerance.
    EXPECT_NEAR(brightest[0], 4.0f, 0.1f);
    EXPECT_NEAR(reinterpret_cast<const float*>(h->data(0, 1))[0], 1.5f, 0.05f);

    tmp.write("a.gif", bytesOf(kGif, sizeof(kGif)));
    koru::ref_ptr<koru::Image> g = koruDB::readImageFile(tmp.file("a.gif"));
    ASSERT_TRUE(g.valid());
    EXPECT_EQ(g->s(), 1);
    EXPECT_TRUE(g->isImageTranslucent());

    tmp.write("a.psd", bytesOf(kPsd, sizeof(kPsd)));
    koru::ref_ptr<koru::Image> p = koruDB::readImageFile(tmp.file("a.psd"));
    ASSERT_TRUE(p.valid());
    // The decoder may deliver three or four channels; fewer would make the reads below run past
    // the pixel.
    ASSERT_GE(koru::Image::computeNumComponents(p->getPixelFormat()), 3u);
    EXPECT_EQ(p->data(0, 0)[0], 10);
    EXPECT_EQ(p->data(0, 0)[1], 20);
    EXPECT_EQ(p->data(0, 0)[2], 30);
}

TEST(ImageIO, TranslucencyOfReadImages)
{
    TempDir tmp;
    koru::ref_ptr<koru::Image> opaque = new koru::Image();
    ASSERT_TRUE(opaque->allocateImage(2, 2, 1, koru::gl::RGBA, koru::gl::UNSIGNED_BYTE));
    // Only the alpha bytes are set, since the colours play no part in this test.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) opaque->data(col, row)[3] = 255;
    ASSERT_TRUE(koruDB::writeImageFile(*opaque, tmp.file("opaque.png")));
    koru::ref_ptr<koru::Image> back = koruDB::readImageFile(tmp.file("opaque.png"));
    ASSERT_TRUE(back.valid());
    // The file has an alpha channel, but every value in it is 255: the answer depends on the
    // stored values and not on the format.
    EXPECT_FALSE(back->isImageTranslucent());

    // One pixel below 255 out of four is enough to make the image translucent.
    opaque->data(1, 1)[3] = 128;
    ASSERT_TRUE(koruDB::writeImageFile(*opaque, tmp.file("translucent.tga")));
    back = koruDB::readImageFile(tmp.file("translucent.tga"));
    ASSERT_TRUE(back.valid());
    EXPECT_TRUE(back->isImageTranslucent());
}

TEST(ImageIO, BadFilesGiveErrorResults)
{
    TempDir tmp;
    koruDB::Registry* registry = koruDB::Registry::instance();
    // A missing file has its own status, so callers can tell it from a file that exists but cannot
    // be decoded.
    EXPECT_EQ(registry->readImageFile(tmp.file("missing.png")).status(), ReadResult::FILE_NOT_FOUND);

    koru::ref_ptr<koru::Image> image = makeImage(koru::gl::RGBA, 4);
    ASSERT_TRUE(koruDB::writeImageFile(*image, tmp.file("good.png")));
    std::ifstream in(tmp.file("good.png"), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first half still has a valid PNG signature, so the failure comes from the decoder and
    // not from an unknown file type.
    tmp.write("truncated.png", bytes.substr(0, bytes.size() / 2));
    tmp.write("garbage.jpg", "this is not a picture at all");
    tmp.write("empty.tga", "");

    // A PNG header announcing 60000 x 60000 pixels: refused before decoding.
    const unsigned char hugePng[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0, 0, 0xea, 0x60, 0, 0, 0xea, 0x60, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    // The length is given because the header contains zero bytes.
    tmp.write("huge.png", std::string(reinterpret_cast<const char*>(hugePng), sizeof(hugePng)));

    // JPEG Huffman tables that declare more than 256 codes (the decoder would
    // write past its tables), complete and cut off by the end of the file.
    std::string dht = std::string("\xff\xd8\xff\xc4\x01\x00\x00", 7);
    // Sixteen counts of 0x11 (17) declare 16 * 17 = 272 codes, more than the 256 a table can hold,
    // and 300 bytes of symbols follow so that the data does not run out first.
    tmp.write("huffman.jpg", dht + std::string(16, '\x11') + std::string(300, '\x01'));
    // Twelve counts of 0x20 (32) already add up to 384 codes, and the file ends before the sixteen
    // counts are complete.
    tmp.write("huffman-cut.jpg", dht + std::string(12, '\x20'));

    // All of these files exist and have a known extension, so each must end as a reading error
    // with a message and no image, neither as missing nor as unhandled.
    for (const char* name : {"truncated.png", "garbage.jpg", "empty.tga", "huge.png", "huffman.jpg", "huffman-cut.jpg"}) {
        const ReadResult r = registry->readImageFile(tmp.file(name));
        EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE) << name;
        EXPECT_FALSE(r.message().empty()) << name;
        EXPECT_EQ(r.getImage(), nullptr) << name;
    }
}

TEST(ImageIO, WhatCannotBeWritten)
{
    TempDir tmp;
    koruDB::Registry* registry = koruDB::Registry::instance();
    koru::ref_ptr<koru::Image> image = makeImage(koru::gl::RGB, 3);
    // Read-only formats are not handled by the writer.
    EXPECT_EQ(registry->writeImageFile(*image, tmp.file("x.jpg")).status(), WriteResult::FILE_NOT_HANDLED);
    koru::ref_ptr<koru::Image> empty = new koru::Image();
    // The extension does have a writer here, so an image without pixels is an error of the writing
    // itself and not an unhandled file.
    EXPECT_EQ(registry->writeImageFile(*empty, tmp.file("x.png")).status(), WriteResult::ERROR_IN_WRITING_FILE);
    // A folder that does not exist: the encoder cannot create the file.
    EXPECT_EQ(registry->writeImageFile(*image, tmp.file("no/such/dir/x.png")).status(),
              WriteResult::ERROR_IN_WRITING_FILE);
}

TEST(ImageIO, FloatImagesAreWrittenAsEightBit)
{
    TempDir tmp;
    // Two RGBA pixels: the first lies within 0 to 1, the second has a red value above and a green
    // value below that range.
    const float pixels[2 * 1 * 4] = {0.0f, 0.5f, 1.0f, 1.0f, 2.0f, -1.0f, 0.25f, 0.0f};
    koru::ref_ptr<koru::Image> image = new koru::Image();
    ASSERT_TRUE(image->setImage(2, 1, 1, koru::gl::RGBA, koru::gl::RGBA, koru::gl::FLOAT,
                                reinterpret_cast<const unsigned char*>(pixels)));
    ASSERT_TRUE(koruDB::writeImageFile(*image, tmp.file("f.png")));
    koru::ref_ptr<koru::Image> back = koruDB::readImageFile(tmp.file("f.png"));
    ASSERT_TRUE(back.valid());
    const unsigned char* a = back->data(0, 0);
    const unsigned char* b = back->data(1, 0);
    EXPECT_EQ(a[0], 0);
    // 0.5 * 255 is 127.5, which is rounded up to 128; cutting off the fraction would give 127.
    EXPECT_EQ(a[1], 128);
    EXPECT_EQ(a[2], 255);
    EXPECT_EQ(b[0], 255);  // clamped
    EXPECT_EQ(b[1], 0);    // clamped
    // Alpha is 0 while red above is still 255, so colours are not multiplied by alpha on the way.
    EXPECT_EQ(b[3], 0);
}

}  // namespace

namespace {

TEST(ImageIO, TruncatedAndCorruptedFilesNeverCrashTheReader)
{
    TempDir tmp;
    koruDB::Registry* registry = koruDB::Registry::instance();
    koru::ref_ptr<koru::Image> image = makeImage(koru::gl::RGBA, 4);
    ASSERT_TRUE(koruDB::writeImageFile(*image, tmp.file("src.png")));
    ASSERT_TRUE(koruDB::writeImageFile(*image, tmp.file("src.tga")));
    // 3 x 2 pixels of 3 bytes make 18 values, the smallest picture here with more than one row and
    // column.
    const unsigned char rgb[3 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    ASSERT_TRUE(stbi_write_bmp(tmp.file("src.bmp").c_str(), 3, 2, 3, rgb));
    ASSERT_TRUE(stbi_write_jpg(tmp.file("src.jpg").c_str(), 3, 2, 3, rgb, 90));
    const float hdr[2 * 2 * 3] = {1.5f, 0, 0, 0, 2.0f, 0, 0, 0, 0.25f, 4.0f, 4.0f, 4.0f};
    ASSERT_TRUE(stbi_write_hdr(tmp.file("src.hdr").c_str(), 2, 2, 3, hdr));
    tmp.write("src.gif", bytesOf(kGif, sizeof(kGif)));
    tmp.write("src.psd", bytesOf(kPsd, sizeof(kPsd)));

    for (const char* ext : {"png", "tga", "bmp", "jpg", "hdr", "gif", "psd"}) {
        std::ifstream in(tmp.file(std::string("src.") + ext), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty source would leave both loops below without a single round, and the test would
        // pass without checking anything.
        ASSERT_FALSE(bytes.empty());
        const std::string target = tmp.file(std::string("bad.") + ext);
        // Writes one damaged version over the same target file and reads it back. Damage may go
        // unnoticed by the decoder, so success is allowed, but then the image must be valid;
        // otherwise the status must be a reading error. The ASSERT inside leaves only the lambda,
        // and the loops go on with the next version.
        const auto check = [&](const std::string& content, const std::string& what) {
            // The stream is a temporary that is closed at the end of this statement, so the
            // content is on file before the read below.
            std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
            const ReadResult r = registry->readImageFile(target);
            if (r.success()) {
                // Whatever the decoder made of it must be a consistent image.
                ASSERT_TRUE(r.validImage()) << what;
                EXPECT_GE(r.getImage()->getTotalSizeInBytes(), r.getImage()->getImageSizeInBytes()) << what;
            } else {
                EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE) << what;
            }
        };
        // Cuts run from 0 bytes, an empty file, to one byte less than the whole file.
        for (std::size_t n = 0; n < bytes.size(); ++n) check(bytes.substr(0, n), std::string(ext) + " cut at " + std::to_string(n));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::string flipped = bytes;
            // XOR with 0xA5 inverts four bits, so the byte always changes: 0x00 becomes 0xA5 and
            // 0xFF becomes 0x5A.
            flipped[i] = static_cast<char>(flipped[i] ^ 0xA5);
            check(flipped, std::string(ext) + " byte " + std::to_string(i) + " changed");
        }
    }
}

}  // namespace
