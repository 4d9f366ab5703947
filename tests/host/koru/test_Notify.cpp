/*
 * Checks that the severity threshold decides which messages reach the notify stream, and that the
 * version text is well formed. The stream and the level are shared settings, so the fixture swaps
 * in a string buffer before each test and puts both back after it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "koru/Notify.h"
#include "koru/Version.h"

namespace {

// Installs a capture stream and restores the defaults afterwards.
class NotifyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved = koru::getNotifyLevel();
        koru::setNotifyStream(&out);
    }
    void TearDown() override {
        // Detached before out is destroyed with the fixture, or a later message would be written
        // to a dead stream.
        koru::setNotifyStream(nullptr);
        koru::setNotifyLevel(saved);
    }
    std::ostringstream out;
    koru::NotifySeverity saved = koru::NOTICE;
};

TEST_F(NotifyFixture, ThresholdDecidesWhatIsWritten) {
    koru::setNotifyLevel(koru::NOTICE);
    EXPECT_TRUE(koru::isNotifyEnabled(koru::ALWAYS));
    EXPECT_TRUE(koru::isNotifyEnabled(koru::FATAL));
    EXPECT_TRUE(koru::isNotifyEnabled(koru::WARN));
    EXPECT_TRUE(koru::isNotifyEnabled(koru::NOTICE));
    EXPECT_FALSE(koru::isNotifyEnabled(koru::INFO));
    koru::notify(koru::WARN) << "shown" << std::endl;
    koru::notify(koru::INFO) << "hidden" << std::endl;
    koru::notify(koru::DEBUG_INFO) << "hidden" << std::endl;
    EXPECT_EQ(out.str(), "shown\n");

    koru::setNotifyLevel(koru::FATAL);
    EXPECT_FALSE(koru::isNotifyEnabled(koru::WARN));
    koru::notify(koru::WARN) << "now hidden";
    koru::notify(koru::FATAL) << "fatal";
    EXPECT_EQ(out.str(), "shown\nfatal");
}

TEST_F(NotifyFixture, DefaultThresholdIsNotice) {
    // The level was read in SetUp, so this relies on earlier tests having restored it.
    EXPECT_EQ(saved, koru::NOTICE);
}

TEST(Version, HasThreePartVersionText) {
    std::string v = koruGetVersion();
    EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 2);
    EXPECT_EQ(v, "1.0.0");
}

} // namespace
