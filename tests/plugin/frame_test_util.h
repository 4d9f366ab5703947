#pragma once
// Helpers shared by the plug-in frame tests.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "../temp_dir.h"
#include "koruDB/ReaderWriter.h"

namespace frametest {

using ReadResult = koruDB::ReaderWriter::ReadResult;
using WriteResult = koruDB::ReaderWriter::WriteResult;

// A private temporary folder, removed with its contents at the end of the test.
class TempDir : public tmptest::TempDir {
public:
    TempDir() : tmptest::TempDir("koru-frame") {}
};

}  // namespace frametest
