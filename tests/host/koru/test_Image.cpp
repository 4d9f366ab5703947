/*
 * Checks the memory layout of images, the refusal of unusable layouts, translucency detection,
 * vertical flipping and the comparison of textures. Images are filled either by allocateImage(),
 * after which pixels are written through data(), or by setImage(), which takes over a byte vector.
 * The texture test wraps two such images and changes one side at a time to see whether compare()
 * notices.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "koru/Image.h"
#include "koru/Texture2D.h"

using koru::ref_ptr;

namespace {

TEST(Image, AllocatesAndAddressesPixels) {
    ref_ptr<koru::Image> img = new koru::Image;
    ASSERT_TRUE(img->allocateImage(3, 2, 1, koru::gl::RGB, koru::gl::UNSIGNED_BYTE, 4));
    EXPECT_EQ(img->getRowSizeInBytes(), 12u);  // 9 bytes padded to 4
    EXPECT_EQ(img->getTotalSizeInBytes(), 24u);
    EXPECT_EQ(img->getPixelSizeInBits(), 24u);
    unsigned char* p = img->data(2, 1);
    ASSERT_NE(p, nullptr);
    // Row 1 begins after one padded row of 12 bytes, and two RGB pixels of 3 bytes come before
    // column 2.
    EXPECT_EQ(p - img->data(), 12 + 6);
    p[0] = 255;
    // Byte 255 reads as 1.0. Green and blue were never written, so allocation has to leave them
    // zero; alpha is 1 because RGB stores none.
    EXPECT_EQ(img->getColor(2, 1), koru::Vec4f(1, 0, 0, 1));
    // Columns run from 0 to 2. Column 3 must give null and not an address in the row padding.
    EXPECT_EQ(img->data(3, 0), nullptr);
    EXPECT_EQ(img->data(0, -1), nullptr);
}

TEST(Image, RejectsBadLayouts) {
    ref_ptr<koru::Image> img = new koru::Image;
    EXPECT_FALSE(img->allocateImage(0, 4, 1, koru::gl::RGBA, koru::gl::UNSIGNED_BYTE));
    EXPECT_FALSE(img->allocateImage(4, 4, 1, 0x1234, koru::gl::UNSIGNED_BYTE));
    EXPECT_FALSE(img->allocateImage(4, 4, 1, koru::gl::RGBA, 0x9999));
    // OpenGL knows row alignments of 1, 2, 4 and 8 only.
    EXPECT_FALSE(img->allocateImage(4, 4, 1, koru::gl::RGBA, koru::gl::UNSIGNED_BYTE, 3));
    // This asks for 2^40 pixels of 16 bytes, 2^44 bytes in all, so a size worked out in 32 bits
    // would wrap and could look small.
    EXPECT_FALSE(img->allocateImage(1 << 20, 1 << 20, 1, koru::gl::RGBA, koru::gl::FLOAT)) << "beyond the size limit";
    EXPECT_FALSE(img->valid());
    EXPECT_FALSE(img->setImage(2, 2, 1, koru::gl::RGB, koru::gl::RGB, koru::gl::UNSIGNED_BYTE,
                               static_cast<const unsigned char*>(nullptr)));
    // Four RGB pixels need at least 12 bytes, so 5 cannot fit under any row padding.
    std::vector<unsigned char> wrongSize(5);
    EXPECT_FALSE(img->setImage(2, 2, 1, koru::gl::RGB, koru::gl::RGB, koru::gl::UNSIGNED_BYTE, std::move(wrongSize)));
    EXPECT_EQ(img->s(), 0);
}

struct TranslucencyCase {
    const char* name;
    unsigned format;
    unsigned type;
    // Raw bytes in the layout of format and type, so the length varies: 8 for RGBA bytes, 16 for
    // RGBA shorts.
    std::vector<unsigned char> pixels;  // two pixels
    bool translucent;
};

class Translucency : public ::testing::TestWithParam<TranslucencyCase> {};

TEST_P(Translucency, DependsOnAlphaChannelAndValues) {
    const TranslucencyCase& c = GetParam();
    ref_ptr<koru::Image> img = new koru::Image;
    // The table row is const, so a copy is made that can be moved into the image.
    std::vector<unsigned char> px = c.pixels;
    ASSERT_TRUE(img->setImage(2, 1, 1, static_cast<int>(c.format), c.format, c.type, std::move(px)));
    EXPECT_EQ(img->isImageTranslucent(), c.translucent);
}

// Copies the floats bit for bit in host byte order, four bytes each, as the image will read them
// back.
std::vector<unsigned char> floats(std::initializer_list<float> v) {
    std::vector<unsigned char> out(v.size() * 4);
    std::memcpy(out.data(), v.begin(), out.size());
    return out;
}

// A single alpha of 254 is enough to make an image translucent. Without an alpha channel the
// values do not matter, so all-zero RGB stays opaque.
INSTANTIATE_TEST_SUITE_P(
    Table, Translucency,
    ::testing::Values(
        TranslucencyCase{"rgbNeverTranslucent", koru::gl::RGB, koru::gl::UNSIGNED_BYTE, {0, 0, 0, 0, 0, 0}, false},
        TranslucencyCase{"rgbaOpaque", koru::gl::RGBA, koru::gl::UNSIGNED_BYTE, {1, 2, 3, 255, 4, 5, 6, 255}, false},
        TranslucencyCase{"rgbaOnePixelClear", koru::gl::RGBA, koru::gl::UNSIGNED_BYTE, {1, 2, 3, 255, 4, 5, 6, 254}, true},
        TranslucencyCase{"luminanceAlpha", koru::gl::LUMINANCE_ALPHA, koru::gl::UNSIGNED_BYTE, {9, 255, 9, 0}, true},
        TranslucencyCase{"rgbaShortOpaque", koru::gl::RGBA, koru::gl::UNSIGNED_SHORT,
                         std::vector<unsigned char>(16, 0xff), false},
        TranslucencyCase{"alphaFloat", koru::gl::ALPHA, koru::gl::FLOAT, floats({1.0f, 0.5f}), true},
        TranslucencyCase{"alphaFloatOpaque", koru::gl::ALPHA, koru::gl::FLOAT, floats({1.0f, 1.0f}), false}),
    [](const ::testing::TestParamInfo<TranslucencyCase>& info) { return std::string(info.param.name); });

TEST(Image, FlipVerticalSwapsRows) {
    ref_ptr<koru::Image> img = new koru::Image;
    std::vector<unsigned char> px = {1, 2, 3};
    ASSERT_TRUE(img->setImage(1, 3, 1, koru::gl::LUMINANCE, koru::gl::LUMINANCE, koru::gl::UNSIGNED_BYTE, std::move(px)));
    img->flipVertical();
    // Each row is one byte, so the offset equals the row number; the middle row stays where it is.
    EXPECT_EQ(img->data()[0], 3);
    EXPECT_EQ(img->data()[2], 1);
    EXPECT_EQ(img->getOrigin(), koru::Image::TOP_LEFT);
}

TEST(Texture2D, CompareUsesImageContentsAndParameters) {
    ref_ptr<koru::Image> a = new koru::Image;
    a->allocateImage(2, 2, 1, koru::gl::RGB, koru::gl::UNSIGNED_BYTE);
    a->setFileName("wood.png");
    ref_ptr<koru::Image> b = new koru::Image(*a);
    ref_ptr<koru::Texture2D> ta = new koru::Texture2D(a.get());
    ref_ptr<koru::Texture2D> tb = new koru::Texture2D(b.get());
    EXPECT_EQ(ta->compare(*tb), 0);
    tb->setWrap(koru::Texture::WRAP_S, koru::Texture::CLAMP_TO_EDGE);
    EXPECT_NE(ta->compare(*tb), 0);
    tb->setWrap(koru::Texture::WRAP_S, koru::Texture::REPEAT);
    // Changes the pixels behind tb without calling the texture, so compare() has to look at the
    // image contents when it is called.
    b->data()[0] = 7;
    EXPECT_NE(ta->compare(*tb), 0);
    // Swapping the operands must flip the sign, as a consistent sort order requires.
    EXPECT_EQ(ta->compare(*tb), -tb->compare(*ta));
    EXPECT_EQ(ta->getTextureWidth(), 2);
    EXPECT_EQ(ta->getImage(1u), nullptr);
}

} // namespace
