#pragma once

#include "companion/TrafficCounter.h"
#include "link/ZemiroClientDelegate.h"

#include <QObject>
#include <QString>

class QTimer;
class WifiManager;
class ZemiroClient;

// A companion connection as the companion screen and the command-line client run it: link and
// login (or token login) to the companion at the Wi-Fi gateway (or the configured companion host),
// the traffic poll every second, and the logout that adds the connection's saving to the total in
// the statistics store. It also notices a lost link: a poll still unanswered when the next tick
// comes is missed (the new exchange replaces it), and three missed in a row end the connection:
// a logout goes out all the same, the total is written, then the loss is reported.
//
// The session is the client's only delegate: it sends each request once its link is answered, and
// the screen and the command line follow its signals.
class CompanionSession final : public QObject, public ZemiroClientDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompanionSession)

public:
    static constexpr int kPollIntervalMs = 1000;
    static constexpr int kFailedPollsForLoss = 3;

    explicit CompanionSession(QObject *parent = nullptr);
    ~CompanionSession() override;

    ZemiroClient *zmClient() const { return m_zmClient; }
    WifiManager *WifiInfo() const { return m_WifiInfo; }
    QTimer *updateOctsTimer() const { return m_updateOctsTimer; }
    QString DeviceID() const { return m_DeviceID; }
    QString gToken() const { return m_gToken; }
    bool gConnected() const { return m_gConnected; }
    const TrafficCounter &traffic() const { return m_traffic; }
    // Polls in a row missed since the last answered one.
    int failedPolls() const { return m_failedPolls; }
    // Whether the last write of the total reached the statistics file.
    bool totalSaved() const { return m_totalSaved; }

    // Whether the local Wi-Fi network is reachable (asked at the moment).
    static bool wifiReachable();

    // Fresh addresses; the client pointed at the companion.
    void initZmClientParams();
    // Link and login with the device values / with a token. The caller has checked the Wi-Fi.
    void connectDevice();
    // The token of the latest scanned companion code, sent by connectWithToken.
    void setGToken(const QString &token) { m_gToken = token; }
    void connectWithToken();
    // Pauses the poll and logs out; didLogout writes the total.
    void disconnectDevice();

    // The connected state as the screen shows it: true starts the poll (first tick at once),
    // false pauses it.
    void setConnected(bool connected);
    void startUpdateOcts();
    void stopUpdateOcts();
    void updateOcts();
    // Reads the stored total again if the last read failed (the file busy or refused).
    void readStoredTotal();

    // ZemiroClientDelegate
    void didLinked4Login() override;
    void didLinked4LoginWithToken() override;
    void didLinked4Logout() override;
    void didLinked4GetOcts() override;
    void didLogin(qint32 result) override;
    void didLogout() override;
    void didOctsUpdate(qint64 upOcts, qint64 downOcts) override;
    void didTimeout(quint16 code) override;

Q_SIGNALS:
    void loginFinished(qint32 result);
    void trafficUpdated();
    void loggedOut();
    // Time-out 1, 2 (connecting) or 5 (disconnecting); poll time-outs are not reported here.
    void timedOut(quint16 code);
    // Three polls in a row went unanswered (code of the last one); a logout has been sent, the
    // total written (totalSaved() tells whether it could be) and the session is disconnected.
    void linkLost(quint16 code);

private:
    // False when the statistics file refused the write; the saving stays counted for a later one.
    bool writeTotal();
    void missPoll(quint16 code);

    QString m_DeviceID;
    QString m_gToken;
    WifiManager *m_WifiInfo = nullptr;
    ZemiroClient *m_zmClient = nullptr;
    QTimer *m_updateOctsTimer = nullptr;
    bool m_gConnected = false;
    bool m_totalRead = false;
    bool m_totalSaved = true;
    int m_failedPolls = 0;
    TrafficCounter m_traffic;
};
