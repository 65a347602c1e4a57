/*
 * Exercises the device selector against the audio inputs the system reports, and skips where there
 * are none. Unplugging and list changes are simulated by passing lists straight to
 * updateDeviceList, while refreshAudioDevices covers the case where nothing changed.
 */
#include "capture/AudioDeviceComboBox.h"

#include <QMediaDevices>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(AudioDeviceComboBox, UnchangedListsEmitNothingAndKeepTheSelection)
{
    AudioDeviceComboBox box;
    const QList<QAudioDevice> devices = QMediaDevices::audioInputs();
    if (devices.isEmpty())
        GTEST_SKIP() << "needs the test environment's sound server";
    EXPECT_EQ(box.count(), devices.size());
    EXPECT_TRUE(box.isEnabled());
    EXPECT_EQ(box.itemData(0).value<QAudioDevice>().id(), devices[0].id());

    // The spies are attached after construction, so they count only what the two refreshes emit.
    QSignalSpy available(&box, &AudioDeviceComboBox::audioDevicesAvailable);
    QSignalSpy unavailable(&box, &AudioDeviceComboBox::audioDevicesUnavailable);
    // Choosing the last entry exposes a refresh that falls back to index 0, provided there are at
    // least two devices.
    box.setCurrentIndex(box.count() - 1);
    box.refreshAudioDevices();
    box.refreshAudioDevices();
    EXPECT_EQ(available.size(), 0);
    EXPECT_EQ(unavailable.size(), 0);
    EXPECT_EQ(box.currentIndex(), box.count() - 1);
}

TEST(AudioDeviceComboBox, VanishedDevicesShowThePlaceholderAndRepeatTheSignal)
{
    AudioDeviceComboBox box;
    const QList<QAudioDevice> devices = QMediaDevices::audioInputs();
    if (devices.isEmpty())
        GTEST_SKIP() << "needs the test environment's sound server";
    QSignalSpy available(&box, &AudioDeviceComboBox::audioDevicesAvailable);
    QSignalSpy unavailable(&box, &AudioDeviceComboBox::audioDevicesUnavailable);

    // An empty list is announced on every call, even when the previous one was empty too, hence
    // two signals. The single remaining entry is a placeholder without device data, so code
    // reading the selection must check that the data is valid.
    box.updateDeviceList({});
    box.updateDeviceList({});
    EXPECT_EQ(unavailable.size(), 2);
    EXPECT_EQ(box.count(), 1);
    EXPECT_EQ(box.currentText(), "None available");
    EXPECT_FALSE(box.currentData().isValid());
    EXPECT_FALSE(box.isEnabled());

    box.updateDeviceList(devices);
    EXPECT_EQ(available.size(), 1);
    EXPECT_TRUE(box.isEnabled());
    EXPECT_EQ(box.currentIndex(), 0);
}

TEST(AudioDeviceComboBox, RebuildKeepsTheSelectionWhileItsNameIsListed)
{
    AudioDeviceComboBox box;
    const QList<QAudioDevice> devices = QMediaDevices::audioInputs();
    if (devices.isEmpty())
        GTEST_SKIP() << "needs the test environment's sound server";
    const QString chosen = devices.last().description();
    // The choice has to be followed by name, not by position: with three devices the last moves
    // from index 2 to index 3, and a kept index would show the second device.
    box.setCurrentIndex(box.count() - 1);
    // A list with one more entry in front forces a rebuild.
    box.updateDeviceList(QList<QAudioDevice>{devices.first()} + devices);
    EXPECT_EQ(box.currentText(), chosen);
}

} // namespace
