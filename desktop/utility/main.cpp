#include "core/ErrorCodes.h"
#include "core/ErrorLog.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vidorra"));
    ErrorCodes::registerMetaType();
    return 0;
}
