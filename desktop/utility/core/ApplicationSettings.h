#pragma once

#include <QSettings>

// The recorder's settings store (user scope, native format, the application's
// organisation and name), opened in the group "1.0" so that every key lies
// under "1.0/". Create one where it is needed, in the thread that uses it.
class ApplicationSettings : public QSettings
{
    Q_OBJECT

public:
    explicit ApplicationSettings(QObject *parent = nullptr);
};
