#pragma once
// Convenience reads through the registry's reader-writers.

#include <string>

#include "koru/Image.h"
#include "koru/Node.h"
#include "koru/ref_ptr.h"
#include "koruDB/Options.h"

namespace koruDB {

// The node read from the file, or nullptr (the reason goes to the
// notification stream at level NOTICE). Without options the registry's
// default options are used.
koru::ref_ptr<koru::Node> readNodeFile(const std::string& fileName, const Options* options = nullptr);

// The image read from the file, or nullptr.
koru::ref_ptr<koru::Image> readImageFile(const std::string& fileName, const Options* options = nullptr);

}  // namespace koruDB
