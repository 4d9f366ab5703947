#pragma once
// Built-in image reader-writer: reads PNG, JPEG, TGA, BMP, PSD, GIF and HDR
// files into koru::Image and writes PNG and TGA files. The registry adds it
// itself, so images need no plug-in module.

#include "koruDB/ReaderWriter.h"

namespace koruDB {

class ReaderWriterImage : public ReaderWriter {
public:
    ReaderWriterImage();
    const char* className() const override { return "Image reader/writer"; }

    // Images larger than this many bytes of pixel data are refused before
    // anything is decoded.
    static constexpr unsigned long long kMaxImageBytes = 1ull << 30;

    ReadResult readImage(const std::string& fileName, const Options* options) const override;
    WriteResult writeImage(const koru::Image& image, const std::string& fileName,
                           const Options* options) const override;

protected:
    ~ReaderWriterImage() override = default;
};

}  // namespace koruDB
