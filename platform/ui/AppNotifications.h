#pragma once

#include <QObject>

// The application-wide notifications the app shell posts. Screens that observe them connect to the
// one instance; the shell emits the signals from its application-state handlers.
class AppNotifications final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppNotifications)

public:
    static AppNotifications *instance();

    void postApplicationWillEnterForeground() { emit applicationWillEnterForeground(); }
    void postApplicationDidBecomeActive() { emit applicationDidBecomeActive(); }

signals:
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();

private:
    AppNotifications() = default;
};
