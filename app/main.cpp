#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "platform/core/AppConfig.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvara"));
    if (!AppConfig::instance().isValid()) {
        std::fprintf(stderr, "Kelvara: %s\n", qPrintable(AppConfig::instance().errorString()));
        return 1;
    }
    if (app.arguments().contains(QStringLiteral("--exit")))
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
