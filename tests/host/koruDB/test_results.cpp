/*
 * Pins down the small value types a reader or writer plug-in hands back, plus the extension table
 * of the plug-in base class and the cloning of the options object. The result tests build a result
 * through one constructor after another and read it back through its accessors, which fixes the
 * status that follows from each kind of argument. Status values are compared as plain integers, so
 * renumbering an enumerator fails here even though everything still compiles. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include "koru/Group.h"
#include "koru/Image.h"
#include "koruDB/Options.h"
#include "koruDB/ReaderWriter.h"

namespace {

using ReadResult = koruDB::ReaderWriter::ReadResult;
using WriteResult = koruDB::ReaderWriter::WriteResult;

TEST(ReadResult, StatusCodesAndSuccess)
{
    const struct {
        ReadResult::ReadStatus status;
        int code;
        bool success;
    } cases[] = {
        {ReadResult::FILE_NOT_HANDLED, 1, false},     {ReadResult::FILE_NOT_FOUND, 2, false},
        {ReadResult::FILE_LOADED, 3, true},           {ReadResult::FILE_LOADED_FROM_CACHE, 4, true},
        {ReadResult::ERROR_IN_READING_FILE, 5, false},
    };
    for (const auto& c : cases) {
        const ReadResult r(c.status);
        EXPECT_EQ(static_cast<int>(r.status()), c.code);
        EXPECT_EQ(r.success(), c.success) << c.code;
        EXPECT_FALSE(r.validNode());
    }
    // A default-constructed result has to read as "nobody handled this", neither as an error nor
    // as a success.
    EXPECT_EQ(ReadResult().status(), ReadResult::FILE_NOT_HANDLED);
}

TEST(ReadResult, MessageMeansErrorAndNodeMeansLoaded)
{
    // No status is passed: choosing the string constructor is what makes the result an error.
    const ReadResult failed(std::string("broken file"));
    EXPECT_EQ(failed.status(), ReadResult::ERROR_IN_READING_FILE);
    EXPECT_EQ(failed.message(), "broken file");
    EXPECT_FALSE(failed.success());

    koru::ref_ptr<koru::Group> group = new koru::Group();
    const ReadResult loaded(group.get());
    EXPECT_EQ(loaded.status(), ReadResult::FILE_LOADED);
    EXPECT_TRUE(loaded.success());
    EXPECT_EQ(loaded.getNode(), group.get());
    EXPECT_EQ(loaded.getImage(), nullptr);
    // One count belongs to `group`, the other to `loaded`. The check has to come before `cached`
    // is built from the same group.
    EXPECT_EQ(group->referenceCount(), 2);  // the result holds a reference

    const ReadResult cached(group.get(), ReadResult::FILE_LOADED_FROM_CACHE);
    EXPECT_TRUE(cached.success());
    EXPECT_TRUE(cached.loadedFromCache());

    koru::ref_ptr<koru::Image> image = new koru::Image();
    const ReadResult imageResult(image.get());
    EXPECT_EQ(imageResult.getImage(), image.get());
    EXPECT_FALSE(imageResult.validNode());
}

TEST(ReadResult, SuccessWithoutObjectIsAnError)
{
    // The cast names the pointer type, which a bare nullptr would not. Claiming a load without an
    // object turns status 3 into 5 and supplies a message.
    const ReadResult r(static_cast<koru::Object*>(nullptr), ReadResult::FILE_LOADED);
    EXPECT_FALSE(r.success());
    EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE);
    EXPECT_FALSE(r.message().empty());
}

TEST(WriteResult, StatusCodesAndMessages)
{
    // Write codes have their own numbering: 2 means saved here but "not found" in a ReadResult, so
    // the integers must not be mixed.
    EXPECT_EQ(static_cast<int>(WriteResult(WriteResult::FILE_NOT_HANDLED).status()), 1);
    EXPECT_EQ(static_cast<int>(WriteResult(WriteResult::FILE_SAVED).status()), 2);
    EXPECT_EQ(static_cast<int>(WriteResult(WriteResult::ERROR_IN_WRITING_FILE).status()), 3);
    EXPECT_TRUE(WriteResult(WriteResult::FILE_SAVED).success());
    EXPECT_FALSE(WriteResult(WriteResult::FILE_NOT_HANDLED).success());
    const WriteResult failed("disk full");
    EXPECT_EQ(failed.status(), WriteResult::ERROR_IN_WRITING_FILE);
    EXPECT_EQ(failed.message(), "disk full");
    EXPECT_EQ(failed.statusMessage(), "disk full");
    EXPECT_EQ(WriteResult(WriteResult::FILE_SAVED).statusMessage(), "file saved");
}

TEST(ReaderWriterBase, ExtensionsAreLowerCaseAndOrdered)
{
    koru::ref_ptr<koruDB::ReaderWriter> rw = new koruDB::ReaderWriter();
    // Three calls, two entries: "ABC" is stored as "abc", so the third call replaces the
    // description in the first slot and "xyz" stays second.
    rw->supportsExtension("ABC", "first");
    rw->supportsExtension("xyz", "second");
    rw->supportsExtension("abc", "first, again");
    rw->supportsOption("Flag", "help");
    EXPECT_TRUE(rw->acceptsExtension("abc"));
    EXPECT_TRUE(rw->acceptsExtension("AbC"));
    // A prefix of a known extension is no match.
    EXPECT_FALSE(rw->acceptsExtension("ab"));
    ASSERT_EQ(rw->supportedExtensions().size(), 2u);
    EXPECT_EQ(rw->supportedExtensions()[0].first, "abc");
    EXPECT_EQ(rw->supportedExtensions()[0].second, "first, again");
    EXPECT_EQ(rw->supportedExtensions()[1].first, "xyz");
    ASSERT_EQ(rw->supportedOptions().size(), 1u);
    // Option names keep their case, unlike extensions.
    EXPECT_EQ(rw->supportedOptions()[0].first, "Flag");
    // The base handles nothing.
    EXPECT_EQ(rw->readNode("a.abc", nullptr).status(), ReadResult::FILE_NOT_HANDLED);
    koru::ref_ptr<koru::Group> g = new koru::Group();
    EXPECT_EQ(rw->writeNode(*g, "a.abc", nullptr).status(), WriteResult::FILE_NOT_HANDLED);
}

TEST(Options, ShallowCloneCopiesEverySetting)
{
    koru::ref_ptr<koruDB::Options> options = new koruDB::Options("Embedded UseFbxRoot");
    options->getDatabasePathList().push_back("/data");
    options->setObjectCacheHint(koruDB::Options::CACHE_IMAGES);
    options->setPrecisionHint(koruDB::Options::DOUBLE_PRECISION_VERTEX | koruDB::Options::DOUBLE_PRECISION_TEX_COORD);

    koru::ref_ptr<koruDB::Options> copy = options->cloneShallow();
    ASSERT_TRUE(copy.valid());
    EXPECT_NE(copy.get(), options.get());
    EXPECT_EQ(copy->getOptionString(), "Embedded UseFbxRoot");
    EXPECT_EQ(copy->getDatabasePathList(), options->getDatabasePathList());
    EXPECT_EQ(copy->getObjectCacheHint(), 2u);
    // The precision hints are bit flags that combine: 1 | 32 = 33.
    EXPECT_EQ(copy->getPrecisionHint(), (1u << 0) | (1u << 5));
    // Changing the clone leaves the original alone.
    copy->setObjectCacheHint(koruDB::Options::CACHE_NONE);
    // Growing the clone's list must leave the original at one entry, so the two cannot share a
    // list.
    copy->getDatabasePathList().push_back("/more");
    EXPECT_EQ(options->getObjectCacheHint(), 2u);
    EXPECT_EQ(options->getDatabasePathList().size(), 1u);

    EXPECT_EQ(koruDB::Options::DOUBLE_PRECISION_NORMAL, 1u << 1);
    EXPECT_EQ(koruDB::Options::DOUBLE_PRECISION_COLOR, 1u << 2);
}

}  // namespace
