#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real web browser (Debian's chromium or firefox-esr) run headless for a
// test: its own profile, which trusts the test's certificate authority, and
// no traffic of its own beyond this machine. One page at a time: open() starts
// the browser on an address, close() ends it.
class TestBrowser
{
public:
    enum Kind { Chromium, Firefox };

    // caCertificate: a PEM file the browser is to trust for https pages.
    // publicSites: origins ("https://127.0.0.1:PORT") the browser treats as
    // public web sites although they are on this machine, and which the user
    // has allowed to reach the local network (browsers ask before a public
    // site may reach a loopback address).
    TestBrowser(Kind kind, const QString &caCertificate, const QStringList &publicSites = {});
    ~TestBrowser();

    TestBrowser(const TestBrowser &) = delete;
    TestBrowser &operator=(const TestBrowser &) = delete;

    static QString name(Kind kind);
    // The program of this kind, or empty when it is not installed.
    static QString program(Kind kind);

    // False (with the reason in error()) when the profile could not be made.
    bool isReady() const { return ready; }
    QString error() const { return failure; }

    // Starts the browser on an address. hostMap: "NAME=ADDRESS" host names the
    // browser resolves to loopback addresses by itself (as a rebound DNS name
    // would).
    bool open(const QString &address, const QStringList &hostMap = {});
    void close();

private:
    bool makeProfile(const QString &caCertificate);
    QByteArray firefoxUserPreferences(const QStringList &localNames) const;

    Kind kind;
    QStringList publicSites;
    QTemporaryDir home;
    QString profile;
    QProcess process;
    bool ready = false;
    QString failure;
};
