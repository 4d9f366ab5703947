#pragma once
// Convenience writes through the registry's reader-writers.

#include <string>

#include "koru/Image.h"
#include "koru/Node.h"
#include "koruDB/Options.h"

namespace koruDB {

// True when the file was saved; otherwise the reason goes to the
// notification stream at level WARN. Without options the registry's default
// options are used.
bool writeNodeFile(const koru::Node& node, const std::string& fileName, const Options* options = nullptr);
bool writeImageFile(const koru::Image& image, const std::string& fileName, const Options* options = nullptr);

}  // namespace koruDB
