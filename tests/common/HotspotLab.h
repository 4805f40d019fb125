#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A PC with a hotspot, two phones on it and an "internet" behind it, as network namespaces made
// for one test and removed with it (root only):
//   phone namespaces (eth0, 10.77.0.2 and .3) -- bridge "kvhs0" 10.77.0.1 in the PC namespace
//   PC namespace: forwarding on, masquerade out of "kvup0" 198.18.0.1 (its own table, as
//   NetworkManager's shared mode makes one) -- the internet namespace 198.18.0.2 with an HTTP
//   server whose files "/16777216", "/1048576" and "/262144" hold that many bytes.
class HotspotLab final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HotspotLab)

public:
    static constexpr const char *kHotspot = "kvhs0";
    static constexpr const char *kUplink = "kvup0";
    static constexpr const char *kServer = "198.18.0.2";
    static constexpr int kHttpPort = 8080;

    explicit HotspotLab(QObject *parent = nullptr);
    ~HotspotLab() override;

    // Empty when root may make namespaces; otherwise why the test skips.
    static QString skipReason();

    bool build(QString *error);
    void tearDown();

    QString pc() const { return m_names.value(0); }
    QString phone(int i) const { return m_names.value(1 + i); }
    QString internet() const { return m_names.value(3); }
    static QString phoneAddress(int i) { return QStringLiteral("10.77.0.%1").arg(2 + i); }
    static QString phoneMac(int i) { return QStringLiteral("02:00:00:00:77:%1").arg(i + 1, 2, 10, QLatin1Char('0')); }

    // Runs a program in a namespace and waits; false (and the output in *output) when it fails.
    static bool inNamespace(
        const QString &ns, const QStringList &command, QString *output = nullptr, int timeoutMs = 30000);
    // "ip -n NS ..."
    static bool ip(const QString &ns, const QStringList &arguments, QString *output = nullptr);

    // Fetches /size from the internet server from a phone; the bytes received, -1 when refused.
    qint64 fetch(int phone, qint64 size, int timeoutSeconds = 3) const;

    // The kernel's counters of an interface in a namespace.
    struct Counters {
        qint64 rxBytes = 0;
        qint64 txBytes = 0;
        qint64 rxPackets = 0;
        qint64 txPackets = 0;
    };
    static Counters counters(const QString &ns, const QString &interface);

    // The nftables tables of a namespace, one "family name" per entry.
    static QStringList tables(const QString &ns);

    // The calling thread in one of the lab's namespaces for the guard's lifetime: its sockets, the
    // interfaces it sees and the programs it starts are that namespace's (other threads stay).
    class ThreadIn final
    {
    public:
        explicit ThreadIn(const QString &ns);
        ~ThreadIn();
        ThreadIn(const ThreadIn &) = delete;
        ThreadIn &operator=(const ThreadIn &) = delete;
        bool entered() const { return m_entered; }

    private:
        int m_home = -1;
        bool m_entered = false;
    };

private:
    QStringList m_names;
    QTemporaryDir m_files;
    std::unique_ptr<QProcess> m_http;
};
