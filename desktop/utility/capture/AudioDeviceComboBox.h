#pragma once

#include <QAudioDevice>
#include <QComboBox>
#include <QList>

class QTimer;

// Lists the audio input devices and keeps the list current once a second; the
// preferences dialog chooses the recording device with it. Each item's data is
// its QAudioDevice; the "None available" placeholder holds an invalid value.
// GUI thread.
class AudioDeviceComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit AudioDeviceComboBox(QWidget *parent = nullptr);

    // Rebuilds the box from a device list unless it already shows exactly
    // these devices (same names and ids, same order).
    void updateDeviceList(const QList<QAudioDevice> &devices);

signals:
    void audioDevicesUnavailable();
    void audioDevicesAvailable();

public slots:
    void refreshAudioDevices();

private:
    QTimer *refreshTimer = nullptr;
};
