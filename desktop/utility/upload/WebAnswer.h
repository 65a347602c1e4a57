#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>

// Whether a finished reply is the web site's answer, to be read by its status
// and body, rather than a failure to reach the page. Statuses from 400 to 500
// are answers except 401, 403, 404, 405, 407 and 418, which count as not
// reaching the page. Qt 6 flags 400, 409, 410 and 500 with errors of their
// own, so the status, not the error, decides; an error of the transport
// (a reply cut short, a time-out) never makes an answer.
inline bool isWebAnswer(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return true;
    switch (error) {
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::InternalServerError:
        break;
    default:
        return false;
    }
    const QVariant attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!attribute.isValid())
        return false;
    const int status = attribute.toInt();
    switch (status) {
    case 401:
    case 403:
    case 404:
    case 405:
    case 407:
    case 418:
        return false;
    default:
        return status >= 400 && status <= 500;
    }
}
