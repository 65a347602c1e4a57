#include "core/Preferences.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QMediaDevices>

// Runs against the test environment's sound server, whose only input is a sine source.
TEST(PreferencesSerialTest, AudioInputDeviceFollowsTheStoredName)
{
    if (!TestSupport::hasSoundServer())
        GTEST_SKIP() << "needs the test environment's sound server (run via test.sh)";
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    ASSERT_FALSE(inputs.isEmpty());
    const QAudioDevice sine = inputs.first();

    Preferences prefs;
    // The stored default "default" names no device: the system's default input.
    EXPECT_EQ(prefs.audioInputDevice(), QMediaDevices::defaultAudioInput());
    EXPECT_FALSE(prefs.audioInputDevice().isNull());

    prefs.setAudioDevice(sine.description());
    EXPECT_EQ(prefs.audioInputDevice(), sine);

    prefs.setAudioDevice(sine.description().toUpper()); // names match exactly or not at all
    EXPECT_EQ(prefs.audioInputDevice(), QMediaDevices::defaultAudioInput());
}
