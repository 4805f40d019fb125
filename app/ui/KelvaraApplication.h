#pragma once

#include <QApplication>

// The application object. An exception that escapes an event handler would otherwise unwind
// through Qt's event loop (undefined); here it goes to the crash hook and the process ends as it
// would for any uncaught exception.
class KelvaraApplication final : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KelvaraApplication)

public:
    KelvaraApplication(int &argc, char **argv);
    ~KelvaraApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};
