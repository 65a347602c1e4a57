/*
 * Polls the system's audio inputs from a one-second timer and rebuilds the items only when names,
 * ids or order differ from what is shown. A rebuild carries the current choice over, by id and
 * name if possible, otherwise by name alone. It ends with a signal that tells whether a device can
 * be chosen.
 */
#include "capture/AudioDeviceComboBox.h"

#include <QMediaDevices>
#include <QTimer>

AudioDeviceComboBox::AudioDeviceComboBox(QWidget *parent) : QComboBox(parent)
{
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &AudioDeviceComboBox::refreshAudioDevices);
    refreshTimer->start(1000);
    refreshAudioDevices();
}

void AudioDeviceComboBox::refreshAudioDevices()
{
    updateDeviceList(QMediaDevices::audioInputs());
}

void AudioDeviceComboBox::updateDeviceList(const QList<QAudioDevice> &devices)
{
    const QString currentName = currentText();
    const QByteArray currentId = currentData().value<QAudioDevice>().id();

    // Two devices may share a description, so the ids are compared too.
    bool unchanged = count() == devices.size();
    for (int i = 0; unchanged && i < devices.size(); ++i)
        unchanged = itemText(i) == devices[i].description() && itemData(i).value<QAudioDevice>().id() == devices[i].id();
    if (unchanged)
        return;

    clear();
    int byName = -1;
    int byId = -1;
    for (const QAudioDevice &device : devices) {
        addItem(device.description(), QVariant::fromValue(device));
        if (byName < 0 && device.description() == currentName)
            byName = count() - 1;
        // The id match wins over the name match: with two devices called "Mic", ids a and b, and b
        // chosen, byName is 0 but byId is 1, so b stays chosen.
        if (byId < 0 && !currentId.isEmpty() && device.id() == currentId && device.description() == currentName)
            byId = count() - 1;
    }
    if (byId >= 0 || byName >= 0)
        setCurrentIndex(byId >= 0 ? byId : byName);

    if (count() == 0) {
        addItem(tr("None available"), QVariant());
        setEnabled(false);
        emit audioDevicesUnavailable();
    } else {
        setEnabled(true);
        emit audioDevicesAvailable();
    }
}
