#pragma once

#include "core/TextHelpers.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>

// What a finished upload request left behind, whichever client carried it:
// the HTTP status and headers when the service answered, the transport's
// error (Qt's numbering of network errors) when it did not.
struct UploadAnswer
{
    QUrl url; // the request's
    bool answered = false; // a status line arrived
    int status = 0;
    QString reason;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The value of a header (name without regard to case); repeated headers
    // joined with ", ", as Qt's client joins them.
    QByteArray header(const char *name) const
    {
        QByteArray value;
        bool found = false;
        for (const auto &entry : headers)
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
                if (found)
                    value += ", ";
                value += entry.second;
                found = true;
            }
        return value;
    }

    static UploadAnswer fromReply(QNetworkReply *reply)
    {
        UploadAnswer answer;
        answer.url = reply->request().url();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        answer.answered = status.isValid();
        answer.status = status.toInt();
        // Qt's error text may hold the reason phrase too.
        answer.reason = withoutControlCharacters(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        answer.error = reply->error();
        answer.errorString = withoutControlCharacters(reply->errorString());
        answer.headers = reply->rawHeaderPairs();
        return answer;
    }
};
