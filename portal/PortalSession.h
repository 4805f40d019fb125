#pragma once

#include "portal/OvResult.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

class QTimer;

// The portal session as the screens and the command-line client run it: the login (online query,
// then login), the logout and the status query over NetAction, and, while a session is shown, a
// watch that checks the connection every 30 s with a real request (NetAction::checkConnection),
// reports a lost connection after two failed checks in a row and the first answered check after
// that, and, when the user has opted in, logs in again with the remembered credentials.
class PortalSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortalSession)

public:
    static constexpr const char *kBadCredentials = "密码账号不正确";
    static constexpr const char *kNoAddress = "用户ip地址获取中，请稍后再试！";
    static constexpr const char *kLoggedIn = "登陆成功";
    // A logout that found no usable answer: the session goes on.
    static constexpr const char *kLogoutFailed = "退出失败，您仍处于登录状态";
    static constexpr const char *kAccessName = "BPSS_BRAS_1";

    // The account starts with one of the carrier's prefixes and the password is not blank (space
    // separators and tabs); line breaks are not blank.
    static bool credentialsAcceptable(const QString &account, const QString &password);

    // Online query with the device's Wi-Fi address; whatever it brings, the login follows with the
    // given account and password. Only an accepted login sets the start time of the session.
    // Without a Wi-Fi address nothing is sent (NoAddress, before login returns). Without network
    // both requests are refused before it returns (notReachable).
    static void login(const QString &account, const QString &password, OvDone done);
    // Logout of the session the online query and the login opened.
    static void logout(OvDone done);
    // The online query of a running session: the answer's session values are kept, the start time
    // of the session is not reset.
    static void status(OvDone done);

    explicit PortalSession(QObject *parent = nullptr);
    ~PortalSession() override;

    static constexpr int kProbeFailuresForLoss = 2;
    static constexpr int kMaxReloginTries = 10;
    static constexpr int kMaxReloginDelayMs = 60000;

    // Watching starts with the first check one interval (AppConfig::checkIntervalMs, read here)
    // from now; stopping drops any pending
    // re-login (one in flight is let run, its outcome not reported).
    void startWatch();
    void stopWatch();
    bool isWatching() const;
    // Whether a lost connection is logged in again by itself: the user chose it (UserInfo::
    // autoRelogin), keeps the password and the remembered credentials pass credentialsAcceptable.
    static bool reloginPossible();
    // Re-login after a loss: off unless the user chose it (UserInfo::autoRelogin).
    bool isRelogging() const { return m_reloginTries > 0 || m_reloginPending; }

    // The delay before re-login try n (0-based): 1, 2, 4 ... s, at most 60 s.
    static int reloginDelayMs(int attempt);

Q_SIGNALS:
    void connectionLost();
    // A check was answered again after a loss (not while re-login tries run).
    void connectionRestored();
    // A re-login try is about to be sent (1-based).
    void reloginStarted(int attempt);
    void reloggedIn();
    // The portal refused the remembered credentials: shown, never tried again.
    void reloginRefused(const OvError &error);
    // Ten tries in a row found no usable answer.
    void reloginGaveUp();
    // A re-login try was not sent: the network is known to be down (the page says so).
    void reloginNotReachable();

private:
    void probe();
    void probed(bool reachable);
    void scheduleRelogin();
    void relogin();
    void resumeChecks();

    QTimer *m_probeTimer = nullptr;
    QTimer *m_reloginTimer = nullptr;
    int m_failedProbes = 0;
    int m_reloginTries = 0;
    bool m_reloginPending = false;
    bool m_lost = false;
    bool m_checking = false;
    quint64 m_generation = 0;
};
