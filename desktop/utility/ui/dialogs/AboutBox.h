#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QPlainTextEdit;

// The recorder's About dialog: icon, product name, version and build, the
// community page and the legal notice. GUI thread only.
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget *parent = nullptr);

    // https://<host>/community/vidorra, the host from the installation's
    // setting "Web/CommunityHost" (the maker's community site without it).
    static QUrl homepageAddress();

public slots:
    void linkActivated(const QString &link);

private:
    QLabel *versionLabel = nullptr;
    QLabel *homepageLabel = nullptr;
    QPlainTextEdit *legalText = nullptr;
};
