#include "cli/KelvaraCli.h"

#include "cli/CliPromptPresenter.h"
#include "companion/CompanionSession.h"
#include "companion/TrafficCounter.h"
#include "companion/global_Datas.h"
#include "link/ZemiroClient.h"
#include "platform/core/AppConfig.h"
#include "platform/core/UserDefaults.h"
#include "portal/NetAction.h"
#include "portal/OvBasicAction.h"
#include "portal/OvUtile.h"
#include "portal/UserInfo.h"
#include "platform/camera/CameraBackend.h"
#include "platform/core/PluginLoader.h"
#include "scan/ScannedText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

// The system's own texts.
const char kWifiAlert[] = "对不起，您的设备还没有连接到 Zemiro WIFI 请先回到系统WIFI设置将您的设备连接到 Zemiro WIFI";
const char kAuthFailed[] = "认证失败，请重试...";
const char kBarred[] = "您的设备被限制访问...";
const char kUnknownRes[] = "未知错误，请重试...";
const char kLinkTimeout[] = "对不起，连接超时，请确认已连接到 Zemiro WIFI 再重试";
const char kLoginTimeout[] = "对不起，认证超时，请确认已连接到 Zemiro WIFI 再重试";

// Texts of the command line and of the session watch, in the same voice.
const char kConnected[] = "连接成功，您的设备已可以上网";
const char kDisconnected[] = "已断开 Zemiro WIFI 连接";
const char kLogoutTimeout[] = "对不起，断开连接超时，本次节省的流量已保存";
const char kLogoutUnanswered[] = "对不起，断开连接超时";
const char kLinkLost[] = "与 Zemiro WIFI 的连接已断开，本次节省的流量已保存";
const char kUnusableRes[] = "无法识别伴侣的认证结果，请重试...";
const char kDisconnectedUnsaved[] = "已断开 Zemiro WIFI 连接，但本次节省的流量未能保存（统计文件无法写入）";
const char kLogoutTimeoutUnsaved[] = "对不起，断开连接超时，本次节省的流量未能保存（统计文件无法写入）";
const char kLinkLostUnsaved[] = "与 Zemiro WIFI 的连接已断开，本次节省的流量未能保存（统计文件无法写入）";
const char kLoggedOut[] = "已退出登录";
const char kNotLoggedIn[] = "未登录，无需退出";
const char kOnline[] = "已联网 %1";
const char kNotOnline[] = "未联网";
const char kAccountLabel[] = "账号：%1";
const char kIpLabel[] = "IP：%1";
const char kInternetOk[] = "网络连接正常";
const char kUpToDate[] = "已是最新版本";
const char kUpdateOffered[] = "更新提示：%1";
const char kUpdateAddress[] = "下载地址：%1";
const char kStatsStarts[] = "启动次数：%1";
const char kStatsTips[] = "提示次数：%1";
const char kStatsTotal[] = "共节省：%1";
const char kStatsUnreadable[] = "统计文件无法读取";
const char kPasswordPrompt[] = "密码：";
const char kAutoReloginOn[] = "自动重新登录已开启";
const char kAutoReloginOff[] = "自动重新登录已关闭";
const char kTickLine[] = "上网时间 %1  本次节省 %2  共节省 %3";

const char kProgram[] = "kelvara-cli";

// An error of the command line itself as text mode shows it: after the program's name.
QString programLine(const QString &message)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(kProgram), message);
}

struct CommandSpec {
    const char *name;
    QStringList valueOptions;
    QStringList flagOptions;
    int maxPositional = 0;
};

const QList<CommandSpec> &commands()
{
    static const QList<CommandSpec> list = {
        { "companion login", { QStringLiteral("--qr") }, { QStringLiteral("--token-stdin"), QStringLiteral("--stay") } },
        { "companion logout", {}, {} },
        { "portal status", {}, {} },
        { "portal login", { QStringLiteral("--account") }, { QStringLiteral("--password-stdin") } },
        { "portal logout", {}, {} },
        { "portal check", {}, {} },
        { "portal auto-relogin", {}, {}, 1 },
        { "update", {}, {} },
        { "stats", {}, {} },
    };
    return list;
}

const CommandSpec *findCommand(const QString &name)
{
    for (const CommandSpec &c : commands()) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// Where the command line keeps the session values of its last portal login, so that a later
// logout or status (another process) reaches the same session. The app keeps them in memory.
// The session identifier lets anyone end the session: the values are kept enciphered, as the
// account and password are.
const char kSessionGroup[] = "cliPortalSession/";

struct SessionValue {
    const char *key;
    std::optional<QString> (UserInfo::*get)() const;
    void (UserInfo::*set)(std::optional<QString>);
};
const SessionValue kSessionValues[] = {
    { "uuid", &UserInfo::uuid, &UserInfo::setUuid },
    { "loginURL", &UserInfo::loginURL, &UserInfo::setLoginURL },
    { "userIp", &UserInfo::userIp, &UserInfo::setUserIp },
    { "acName", &UserInfo::acName, &UserInfo::setAcName },
    { "logoffURL", &UserInfo::logoffURL, &UserInfo::setLogoffURL },
};

QString sessionStoreKey(const SessionValue &v)
{
    return QString::fromLatin1(kSessionGroup) + QString::fromLatin1(v.key);
}

void saveSessionValues()
{
    UserInfo &user = UserInfo::shareUserInfo();
    UserDefaults *store = user.userDefaults();
    if (!store)
        return;
    for (const SessionValue &v : kSessionValues) {
        const QString storeKey = sessionStoreKey(v);
        if (const std::optional<QString> value = (user.*v.get)())
            store->setValue(storeKey, UserInfo::encipherStored(*value));
        else
            store->remove(storeKey);
    }
    store->synchronize();
}

void restoreSessionValues()
{
    UserInfo &user = UserInfo::shareUserInfo();
    UserDefaults *store = user.userDefaults();
    if (!store)
        return;
    for (const SessionValue &v : kSessionValues) {
        const QString storeKey = sessionStoreKey(v);
        if (!store->contains(storeKey))
            continue;
        // A value that does not decipher (another store password, damage) is no session.
        if (const std::optional<QString> value = UserInfo::decipherStored(store->stringValue(storeKey)))
            (user.*v.set)(*value);
    }
}

void forgetSessionValues()
{
    UserDefaults *store = UserInfo::shareUserInfo().userDefaults();
    if (!store)
        return;
    for (const SessionValue &v : kSessionValues)
        store->remove(sessionStoreKey(v));
    store->synchronize();
}

// A failed exchange by its cause, as the request layer told it apart: the request's time-out, no
// way to the peer, or an answer that could not be used.
CliExit::Code codeForFailure(const OvError &error)
{
    switch (error.kind) {
    case OvError::Kind::TimedOut:
        return CliExit::TimedOut;
    case OvError::Kind::NoNetwork:
        return CliExit::NoNetwork;
    case OvError::Kind::Portal:
    case OvError::Kind::Unusable:
        break;
    }
    return CliExit::Failed;
}

QString trafficLine(const TrafficCounter &t)
{
    return QString::fromUtf8(kTickLine)
        .arg(TrafficCounter::FormatTimeStr(t.linkTimes()), TrafficCounter::FormatOctsStr(t.connectionOcts()),
            TrafficCounter::FormatOctsStr(t.totalOcts()));
}

QJsonObject trafficFields(const TrafficCounter &t)
{
    return { { QStringLiteral("seconds"), t.linkTimes() },
        { QStringLiteral("connectTime"), TrafficCounter::FormatTimeStr(t.linkTimes()) },
        { QStringLiteral("savedOcts"), double(t.connectionOcts()) },
        { QStringLiteral("saved"), TrafficCounter::FormatOctsStr(t.connectionOcts()) },
        { QStringLiteral("totalOcts"), double(t.totalOcts()) },
        { QStringLiteral("total"), TrafficCounter::FormatOctsStr(t.totalOcts()) } };
}

// A line from the terminal without echo; none when there is no terminal.
std::optional<QString> promptWithoutEcho(const QString &prompt)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios saved {};
    if (tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray p = prompt.toUtf8();
    (void)!::write(fd, p.constData(), size_t(p.size()));
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.append(c);
    tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

std::optional<QString> readStdinLine()
{
    QByteArray line;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.append(char(c));
    }
    if (!any)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// The first code in a picture, read by the scan screen's decoder (zbar, in the camera plugin).
struct PictureCode {
    std::optional<QString> text;
    CliExit::Code failure = CliExit::Usage;
    QString error;
};

PictureCode decodePicture(const QString &file)
{
    PictureCode result;
    QImageReader reader(file);
    const QImage image = reader.read();
    if (image.isNull()) {
        result.error = QStringLiteral("--qr: cannot read the picture \"%1\": %2").arg(file, reader.errorString());
        return result;
    }
    QString why;
    auto *decoder = qobject_cast<CameraPlugin *>(PluginLoader::instance(QStringLiteral("kelvara_camera"), &why));
    if (!decoder) {
        result.failure = CliExit::Failed;
        result.error = QStringLiteral("--qr: codes cannot be read here (no decoder): %1").arg(why);
        return result;
    }
    const QStringList texts = decoder->decode(image, image.rect(), nullptr);
    if (texts.isEmpty()) {
        result.error = QStringLiteral("--qr: no QR code found in \"%1\"").arg(file);
        return result;
    }
    result.text = texts.first();
    return result;
}

} // namespace

KelvaraCli::KelvaraCli()
{
    m_presenter = new CliPromptPresenter([this](const QString &text) { m_out.message(text); });
    PromptPresenter::setCurrent(m_presenter);
}

KelvaraCli::~KelvaraCli()
{
    if (PromptPresenter::current() == m_presenter)
        PromptPresenter::setCurrent(nullptr);
    delete m_presenter;
}

bool KelvaraCli::parse(const QStringList &arguments, Invocation *out, QString *error) const
{
    Invocation inv;
    // Known before anything else, so that even an error in the words before it comes as JSON.
    inv.json = arguments.contains(QStringLiteral("--json"));
    QStringList words;
    QStringList options; // in the order given, checked once the command is known
    QHash<QString, QString> values;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--json")) {
            inv.json = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            inv.help = true;
        } else if (a == QLatin1String("--settings") || a.startsWith(QLatin1String("--settings="))) {
            QString file;
            if (a.contains(QLatin1Char('=')))
                file = a.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                file = arguments.at(++i);
            if (file.isEmpty()) {
                *error = QStringLiteral("--settings needs a file");
                *out = inv;
                return false;
            }
            inv.settings = file;
        } else if (a.startsWith(QLatin1String("-")) && a.size() > 1) {
            options << a;
            // A value option takes the next word; which ones do is known once the command is.
            if (!a.contains(QLatin1Char('=')) && (a == QLatin1String("--qr") || a == QLatin1String("--account"))) {
                if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QLatin1String("--"))) {
                    *error = QStringLiteral("%1 needs a value").arg(a);
                    *out = inv;
                    return false;
                }
                values.insert(a, arguments.at(++i));
            }
        } else {
            words << a;
        }
    }

    // The command is the longest known prefix of the words.
    const CommandSpec *spec = nullptr;
    qsizetype used = 0;
    if (words.size() >= 2 && (spec = findCommand(words.at(0) + QLatin1Char(' ') + words.at(1))))
        used = 2;
    else if (!words.isEmpty() && (spec = findCommand(words.at(0))))
        used = 1;
    if (!spec) {
        *out = inv;
        if (words.isEmpty()) {
            if (inv.help)
                return true;
            *error = QStringLiteral("no command given (see kelvara-cli --help)");
        } else if (words.at(0) == QLatin1String("companion") || words.at(0) == QLatin1String("portal")) {
            inv.command = words.at(0);
            *out = inv;
            if (words.size() == 1 && inv.help)
                return true;
            *error = words.size() == 1 ? QStringLiteral("%1 needs a subcommand (see kelvara-cli %1 --help)").arg(words.at(0))
                                       : QStringLiteral("unknown command \"%1 %2\" (see kelvara-cli --help)").arg(words.at(0), words.at(1));
        } else {
            *error = QStringLiteral("unknown command \"%1\" (see kelvara-cli --help)").arg(words.at(0));
        }
        return false;
    }
    inv.command = QString::fromLatin1(spec->name);
    inv.positional = words.mid(used);
    *out = inv;
    if (inv.help)
        return true;
    for (const QString &o : options) {
        const QString name = o.section(QLatin1Char('='), 0, 0);
        if (name == QLatin1String("--password")) {
            *error = QStringLiteral("%1: a password is never taken from the command line; use --password-stdin or the prompt")
                         .arg(inv.command);
            return false;
        }
        // Every local user reads the command line of a running process.
        if (name == QLatin1String("--token") && inv.command == QLatin1String("companion login")) {
            *error = QStringLiteral("%1: a token is never taken from the command line; use --token-stdin or --qr FILE")
                         .arg(inv.command);
            return false;
        }
        if (spec->valueOptions.contains(name)) {
            if (o.contains(QLatin1Char('=')))
                values.insert(name, o.section(QLatin1Char('='), 1));
            continue;
        }
        if (spec->flagOptions.contains(name) && !o.contains(QLatin1Char('='))) {
            inv.flags.insert(name);
            continue;
        }
        *error = QStringLiteral("%1: unknown option \"%2\" (see kelvara-cli %1 --help)").arg(inv.command, o);
        return false;
    }
    if (inv.positional.size() > spec->maxPositional) {
        *error = QStringLiteral("%1: unexpected argument \"%2\"").arg(inv.command, inv.positional.at(spec->maxPositional));
        return false;
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!spec->valueOptions.contains(it.key())) {
            *error = QStringLiteral("%1: unknown option \"%2\" (see kelvara-cli %1 --help)").arg(inv.command, it.key());
            return false;
        }
        inv.values.insert(it.key(), it.value());
    }
    *out = inv;
    return true;
}

QString KelvaraCli::helpText(const QString &command)
{
    const QString common = QStringLiteral(
        "\nCommon options:\n"
        "  --json             one JSON object per result (and per tick) on standard output\n"
        "  --settings FILE    read the settings from FILE (as KELVARA_SETTINGS does)\n"
        "  --help             this help\n"
        "\nExit status: 0 success, 1 unusable answer, 2 usage error, 3 refused by the peer,\n"
        "4 time-out, 5 no network, 6 invalid settings, 7 the statistics file could not be\n"
        "written, 130 interrupted before a connection was made (see kelvara-cli(1)).\n");
    // Each command's own part; the common options follow every text.
    static const std::pair<const char *, const char *> texts[] = {
        { "companion login",
            "Usage: kelvara-cli companion login [--token-stdin | --qr FILE] [--stay]\n\n"
            "Links and logs the device in to the companion at the Wi-Fi gateway (or the configured\n"
            "companion host). The login can carry the token of a companion's code, never given on\n"
            "the command line (other users see it there):\n"
            "  --token-stdin  the token is the first line of standard input\n"
            "  --qr FILE      the token is read from the QR code in the picture FILE\n"
            "  --stay         stay connected: poll every second and print connect time, saved in\n"
            "                 this connection and lifetime total. Ctrl-C or SIGTERM logs out, writes\n"
            "                 the total to the statistics store and ends with 0 (4 when the logout\n"
            "                 goes unanswered, 7 when the total could not be written); three missed\n"
            "                 polls in a row end with 4 (the link is lost).\n" },
        { "companion logout",
            "Usage: kelvara-cli companion logout\n\nLogs the device out of the companion.\n" },
        { "companion",
            "Usage: kelvara-cli companion login [--token-stdin | --qr FILE] [--stay]\n"
            "       kelvara-cli companion logout\n" },
        { "portal status",
            "Usage: kelvara-cli portal status\n\n"
            "Asks the portal about the session: online time, account and the address it sees.\n" },
        { "portal login",
            "Usage: kelvara-cli portal login [--account N] [--password-stdin]\n\n"
            "Logs in to the carrier's portal with the account (default: the remembered one).\n"
            "The password is the remembered one when the app keeps it, else read from the\n"
            "terminal without echo, or with --password-stdin the first line of standard input.\n"
            "It is never taken from the command line.\n" },
        { "portal logout",
            "Usage: kelvara-cli portal logout\n\nEnds the portal session of the last login.\n" },
        { "portal check",
            "Usage: kelvara-cli portal check\n\n"
            "Tells whether the Internet is reached over the Wi-Fi interface (nothing is sent).\n" },
        { "portal auto-relogin",
            "Usage: kelvara-cli portal auto-relogin [on|off]\n\n"
            "Shows or sets whether the app logs in again by itself when the portal connection is\n"
            "lost (with the remembered account and password; off unless turned on).\n" },
        { "portal",
            "Usage: kelvara-cli portal status|login|logout|check|auto-relogin\n" },
        { "update",
            "Usage: kelvara-cli update\n\nAsks the update service whether a newer version exists.\n" },
        { "stats",
            "Usage: kelvara-cli stats\n\nShows the start count, the tip count and the total saved.\n" },
    };
    for (const auto &[name, text] : texts) {
        if (command == QLatin1String(name))
            return QString::fromUtf8(text) + common;
    }
    return QStringLiteral("Usage: kelvara-cli COMMAND [OPTIONS]\n\n"
                          "Commands:\n"
                          "  companion login [--qr FILE] [--stay]   link and log in to the PC companion\n"
                          "  companion logout                       log out of the companion\n"
                          "  portal status                          the portal session: online time, account, address\n"
                          "  portal login [--account N]             log in to the carrier's portal\n"
                          "  portal logout                          log out of the portal\n"
                          "  portal check                           whether the Internet is reached over Wi-Fi\n"
                          "  portal auto-relogin [on|off]           log in again by itself after a lost connection\n"
                          "  update                                 ask whether a newer version exists\n"
                          "  stats                                  start count, tip count, total saved\n"
                          "\n'kelvara-cli COMMAND --help' tells more about a command.\n")
        + common;
}

std::optional<int> KelvaraCli::start(const QStringList &arguments)
{
    QString error;
    const bool parsed = parse(arguments, &m_invocation, &error);
    m_out.setJson(m_invocation.json);
    m_out.setCommand(m_invocation.command);
    m_out.setTerminal(::isatty(STDOUT_FILENO) == 1);
    if (!parsed) {
        m_out.result(CliExit::Usage, error, programLine(error), {});
        return CliExit::Usage;
    }
    if (m_invocation.help) {
        const QString text = helpText(m_invocation.command);
        std::fputs(text.toUtf8().constData(), stdout);
        return CliExit::Success;
    }
    if (m_invocation.settings) {
        const QString path = QFileInfo(*m_invocation.settings).absoluteFilePath();
        qputenv(AppConfig::kSettingsEnv, path.toLocal8Bit());
    }
    if (!AppConfig::instance().isValid()) {
        const QString message = AppConfig::instance().errorString();
        m_out.result(CliExit::InvalidSettings, message, programLine(message), {});
        return CliExit::InvalidSettings;
    }

    const QString c = m_invocation.command;
    QTimer::singleShot(0, this, [this, c] {
        if (c == QLatin1String("companion login"))
            runCompanionLogin();
        else if (c == QLatin1String("companion logout"))
            runCompanionLogout();
        else if (c == QLatin1String("portal status"))
            runPortalStatus();
        else if (c == QLatin1String("portal login"))
            runPortalLogin();
        else if (c == QLatin1String("portal logout"))
            runPortalLogout();
        else if (c == QLatin1String("portal check"))
            runPortalCheck();
        else if (c == QLatin1String("portal auto-relogin"))
            runPortalAutoRelogin();
        else if (c == QLatin1String("update"))
            runUpdate();
        else
            runStats();
    });
    return std::nullopt;
}

void KelvaraCli::finish(CliExit::Code code, const QString &message, const QJsonObject &fields)
{
    finish(code, message, message, fields);
}

void KelvaraCli::finish(CliExit::Code code, const QString &message, const QString &text, const QJsonObject &fields)
{
    if (m_finished)
        return;
    m_finished = true;
    m_out.result(code, message, text, fields);
    QCoreApplication::exit(code);
}

void KelvaraCli::finishUsage(const QString &error)
{
    finish(CliExit::Usage, error, programLine(error), {});
}

void KelvaraCli::finishFailure(const OvResult &o)
{
    // Nothing was sent: told as the screens tell it, before the result.
    if (o.notReachable && m_presenter)
        m_presenter->showSoftTip(QString::fromUtf8(OvBasicAction::kNoNetworkTip));
    using Kind = OvResult::Kind;
    const QString message = o.error ? o.error->domain : QString();
    switch (o.kind) {
    case Kind::Accepted:
        finish(CliExit::Success, message);
        return;
    case Kind::Refused:
        finish(CliExit::Refused, message, { { QStringLiteral("code"), o.error ? o.error->code : 0 } });
        return;
    case Kind::NoAddress:
        finish(CliExit::NoNetwork, message);
        return;
    case Kind::Failed:
        break;
    }
    const OvError cause = o.transportError.value_or(o.error.value_or(OvError {}));
    QJsonObject fields { { QStringLiteral("code"), cause.code } };
    if (o.transportError && o.error && o.transportError->domain != o.error->domain)
        fields.insert(QStringLiteral("detail"), o.transportError->domain);
    finish(codeForFailure(cause), message, fields);
}

void KelvaraCli::runPortalStatus()
{
    restoreSessionValues();
    PortalSession::status([this](const OvResult &o) {
        if (o.kind != OvResult::Kind::Accepted) {
            finishFailure(o);
            return;
        }
        UserInfo &user = UserInfo::shareUserInfo();
        const QString account = user.account();
        const QString ip = user.userIp().value_or(QString());
        const std::optional<double> start = user.startTime();
        QJsonObject fields { { QStringLiteral("account"), account }, { QStringLiteral("ip"), ip } };
        const QString code = o.answer ? o.answer->value(QStringLiteral("ResponseCode")).toString() : QString();
        if (!code.isEmpty())
            fields.insert(QStringLiteral("code"), NetAction::handleError(code).code);
        QString online;
        if (start) {
            const double seconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - *start;
            const QString shown = OvUtile::getShowTime(seconds);
            online = QString::fromUtf8(kOnline).arg(shown);
            fields.insert(QStringLiteral("online"), true);
            fields.insert(QStringLiteral("onlineTime"), shown);
            fields.insert(QStringLiteral("onlineSeconds"), qint64(std::max(0.0, seconds)));
        } else {
            online = QString::fromUtf8(kNotOnline);
            fields.insert(QStringLiteral("online"), false);
        }
        const QString text = online + QLatin1Char('\n') + QString::fromUtf8(kAccountLabel).arg(account) + QLatin1Char('\n')
            + QString::fromUtf8(kIpLabel).arg(ip);
        finish(CliExit::Success, online, text, fields);
    });
}

std::optional<QString> KelvaraCli::readPassword(const QString &account, QString *error)
{
    if (m_invocation.flags.contains(QStringLiteral("--password-stdin"))) {
        std::optional<QString> line = readStdinLine();
        if (!line)
            *error = QStringLiteral("portal login: --password-stdin found nothing on standard input");
        return line;
    }
    const UserInfo &user = UserInfo::shareUserInfo();
    if (user.storePsw() && account == user.account()) {
        const QString stored = user.password();
        if (!stored.isEmpty())
            return stored;
    }
    if (std::optional<QString> typed = ::isatty(STDIN_FILENO) ? promptWithoutEcho(QString::fromUtf8(kPasswordPrompt)) : std::nullopt)
        return typed;
    *error = QStringLiteral("portal login: no password: none is remembered and there is no terminal to ask "
                            "(use --password-stdin)");
    return std::nullopt;
}

void KelvaraCli::runPortalLogin()
{
    UserInfo &user = UserInfo::shareUserInfo();
    const QString account = m_invocation.values.value(QStringLiteral("--account"), user.account());
    if (account.isEmpty()) {
        finishUsage(QStringLiteral("portal login: no account: give --account N (none is remembered)"));
        return;
    }
    QString error;
    const std::optional<QString> password = readPassword(account, &error);
    if (!password) {
        finishUsage(error);
        return;
    }
    if (!PortalSession::credentialsAcceptable(account, *password)) {
        finish(CliExit::Usage, QString::fromUtf8(PortalSession::kBadCredentials));
        return;
    }
    // As on the login screen: account and password are kept; the remember choice stays the user's.
    user.setAccount(account);
    user.setPassword(*password);
    PortalSession::login(account, *password, [this](const OvResult &o) {
        if (o.kind == OvResult::Kind::Accepted) {
            saveSessionValues();
            finish(CliExit::Success, QString::fromUtf8(PortalSession::kLoggedIn), { { QStringLiteral("code"), 200 } });
            return;
        }
        finishFailure(o);
    });
}

void KelvaraCli::runPortalLogout()
{
    restoreSessionValues();
    // Without the logoff address of a login there is no session to end; the portal's base
    // address would take the request for a login.
    if (!UserInfo::shareUserInfo().logoffURL()) {
        finish(CliExit::Failed, QString::fromUtf8(kNotLoggedIn));
        return;
    }
    PortalSession::logout([this](const OvResult &o) {
        if (o.kind == OvResult::Kind::Accepted) {
            forgetSessionValues();
            finish(CliExit::Success, QString::fromUtf8(kLoggedOut), { { QStringLiteral("code"), 150 } });
            return;
        }
        if (o.answer)
            saveSessionValues(); // the answer's new session identifier
        if (o.kind != OvResult::Kind::Failed) {
            finishFailure(o);
            return;
        }
        // Said as failed and still logged in; the cause goes along as the detail.
        OvResult failed = o;
        failed.error = OvError { QString::fromUtf8(PortalSession::kLogoutFailed), o.error ? o.error->code : 0,
            o.error ? o.error->kind : OvError::Kind::Unusable };
        finishFailure(failed);
    });
}

void KelvaraCli::runPortalCheck()
{
    NetAction::canConnectInternet([this](bool reachable) {
        if (reachable)
            finish(CliExit::Success, QString::fromUtf8(kInternetOk), { { QStringLiteral("reachable"), true } });
        else
            finish(CliExit::NoNetwork, QString::fromUtf8(OvBasicAction::kNoNetworkTip), { { QStringLiteral("reachable"), false } });
    });
}

void KelvaraCli::runPortalAutoRelogin()
{
    UserInfo &user = UserInfo::shareUserInfo();
    if (!m_invocation.positional.isEmpty()) {
        const QString v = m_invocation.positional.first();
        if (v != QLatin1String("on") && v != QLatin1String("off")) {
            finishUsage(QStringLiteral("portal auto-relogin: say on or off, not \"%1\"").arg(v));
            return;
        }
        user.setAutoRelogin(v == QLatin1String("on"));
    }
    const bool on = user.autoRelogin();
    finish(CliExit::Success, QString::fromUtf8(on ? kAutoReloginOn : kAutoReloginOff), { { QStringLiteral("autoRelogin"), on } });
}

void KelvaraCli::runUpdate()
{
    NetAction::updateRequest({}, [this](const OvResult &result) {
        const std::optional<QVariantMap> &answer = result.answer;
        if (!answer) {
            finishFailure(result);
            return;
        }
        const QString flag = answer->value(QStringLiteral("NeedUpdate")).toString();
        const bool offered = flag == QLatin1String("1") || flag == QLatin1String("2");
        QJsonObject fields { { QStringLiteral("needUpdate"), offered } };
        if (!offered) {
            finish(CliExit::Success, QString::fromUtf8(kUpToDate), fields);
            return;
        }
        const QString content = answer->value(QStringLiteral("UpdateContent")).toString();
        const QString url = answer->value(QStringLiteral("UpdateURL")).toString();
        fields.insert(QStringLiteral("content"), content);
        fields.insert(QStringLiteral("url"), url);
        const QString offer = QString::fromUtf8(kUpdateOffered).arg(content);
        const QString text = url.isEmpty() ? offer : offer + QLatin1Char('\n') + QString::fromUtf8(kUpdateAddress).arg(url);
        finish(CliExit::Success, offer, text, fields);
    });
}

void KelvaraCli::runStats()
{
    global_Datas &store = global_Datas::sharedData();
    qint32 starts = 0;
    qint32 tips = 0;
    quint64 total = 0;
    // A missing file is a store that has counted nothing yet; nothing is created here.
    if (QFileInfo::exists(global_Datas::databasePath())) {
        bool a = false;
        bool b = false;
        bool c = false;
        starts = store.readAppOpenCount(&a);
        tips = store.readTipsCount(&b);
        total = store.readTotalOcts(&c);
        if (!a || !b || !c) {
            finish(CliExit::Failed, QString::fromUtf8(kStatsUnreadable));
            return;
        }
    }
    const QString totalText = TrafficCounter::FormatOctsStr(total);
    const QString totalLine = QString::fromUtf8(kStatsTotal).arg(totalText);
    const QString text = QString::fromUtf8(kStatsStarts).arg(starts) + QLatin1Char('\n')
        + QString::fromUtf8(kStatsTips).arg(tips) + QLatin1Char('\n') + totalLine;
    finish(CliExit::Success, totalLine, text,
        { { QStringLiteral("appOpenCount"), starts }, { QStringLiteral("tipsCount"), tips },
            { QStringLiteral("totalOcts"), double(total) }, { QStringLiteral("total"), totalText } });
}

std::optional<QString> KelvaraCli::readToken(CliExit::Code *code, QString *error)
{
    *code = CliExit::Usage;
    const bool fromStdin = m_invocation.flags.contains(QStringLiteral("--token-stdin"));
    const bool fromPicture = m_invocation.values.contains(QStringLiteral("--qr"));
    if (fromStdin && fromPicture) {
        *error = QStringLiteral("companion login: give --token-stdin or --qr FILE, not both");
        return std::nullopt;
    }
    if (fromStdin) {
        std::optional<QString> line = readStdinLine();
        if (!line || line->isEmpty())
            *error = QStringLiteral("companion login: --token-stdin found nothing on standard input");
        return line && !line->isEmpty() ? line : std::nullopt;
    }
    const QString file = m_invocation.values.value(QStringLiteral("--qr"));
    const PictureCode read = decodePicture(file);
    if (!read.text) {
        *code = read.failure;
        *error = QStringLiteral("companion login: %1").arg(read.error);
        return std::nullopt;
    }
    // The scan screen's rule: a code is a companion's when its text holds "Token"; the whole
    // text is the token.
    if (ScannedText::kindOf(*read.text) != ScannedText::Kind::Token) {
        *error = QStringLiteral("companion login: the QR code in \"%1\" is not a companion's code").arg(file);
        return std::nullopt;
    }
    return read.text;
}

CompanionSession *KelvaraCli::startCompanion(bool prepareStore)
{
    if (!CompanionSession::wifiReachable()) {
        finish(CliExit::NoNetwork, QString::fromUtf8(kWifiAlert));
        return nullptr;
    }
    if (prepareStore) {
        // The statistics file as the app's first start makes it, so that the total can be written.
        global_Datas &store = global_Datas::sharedData();
        store.createLocalDB();
        if (!store.isRecordExisted())
            store.insertInitDatas();
    }
    m_companion = new CompanionSession(this);
    // Without a default route there is no gateway to send to: no network, not a time-out.
    m_companion->initZmClientParams();
    if (m_companion->zmClient()->host().isEmpty()) {
        finish(CliExit::NoNetwork, QString::fromUtf8(kWifiAlert));
        return nullptr;
    }
    return m_companion;
}

void KelvaraCli::runCompanionLogin()
{
    std::optional<QString> token;
    if (m_invocation.flags.contains(QStringLiteral("--token-stdin")) || m_invocation.values.contains(QStringLiteral("--qr"))) {
        CliExit::Code code = CliExit::Usage;
        QString error;
        token = readToken(&code, &error);
        if (!token) {
            finish(code, error, programLine(error), {});
            return;
        }
    }
    const bool stay = m_invocation.flags.contains(QStringLiteral("--stay"));
    CompanionSession *s = startCompanion(true);
    if (!s)
        return;
    connect(s, &CompanionSession::loginFinished, this, [this, s, stay](qint32 res) {
        const QJsonObject fields { { QStringLiteral("code"), res } };
        switch (res) {
        case 1:
            if (!stay) {
                finish(CliExit::Success, QString::fromUtf8(kConnected), fields);
                return;
            }
            m_out.result(CliExit::Success, QString::fromUtf8(kConnected), fields);
            s->setConnected(true);
            return;
        case 2:
            finish(CliExit::Refused, QString::fromUtf8(kAuthFailed), fields);
            return;
        case 3:
            finish(CliExit::Refused, QString::fromUtf8(kBarred), fields);
            return;
        case 4:
            finish(CliExit::Refused, QString::fromUtf8(kUnknownRes), fields);
            return;
        default:
            // Not an answer the companion defines: neither accepted nor refused.
            finish(CliExit::Failed, QString::fromUtf8(kUnusableRes), fields);
            return;
        }
    });
    connect(s, &CompanionSession::trafficUpdated, this,
        [this, s] { m_out.tick(trafficLine(s->traffic()), trafficFields(s->traffic())); });
    connect(s, &CompanionSession::timedOut, this, [this, s](quint16 code) {
        if (code == ZemiroClient::TimeoutLinkLogout && endAfterLossLogout())
            return;
        QJsonObject fields { { QStringLiteral("code"), int(code) } };
        if (code == ZemiroClient::TimeoutLinkLogin)
            finish(CliExit::TimedOut, QString::fromUtf8(kLinkTimeout), fields);
        else if (code == ZemiroClient::TimeoutLogin)
            finish(CliExit::TimedOut, QString::fromUtf8(kLoginTimeout), fields);
        else if (code == ZemiroClient::TimeoutLinkLogout) {
            // The process ends here: what this connection saved is written, not left for a later
            // logout from the same session as on the screen.
            const auto total = global_Datas::sharedData().addTotalOcts(s->traffic().unsavedOcts());
            if (!total) {
                finish(CliExit::WriteFailed, QString::fromUtf8(kLogoutTimeoutUnsaved), fields);
                return;
            }
            fields.insert(QStringLiteral("totalOcts"), double(*total));
            finish(CliExit::TimedOut, QString::fromUtf8(kLogoutTimeout), fields);
        }
    });
    connect(s, &CompanionSession::linkLost, this, [this, s](quint16 code) {
        QJsonObject fields = trafficFields(s->traffic());
        fields.insert(QStringLiteral("code"), int(code));
        const bool saved = s->totalSaved();
        const CliExit::Code exit = saved ? CliExit::TimedOut : CliExit::WriteFailed;
        // The result is told at once; the process stays until the logout the session sent ends
        // (sent or timed out), so that a companion still sharing hears it.
        m_out.result(exit, QString::fromUtf8(saved ? kLinkLost : kLinkLostUnsaved), fields);
        m_finished = true;
        m_exitAfterLogout = exit;
    });
    connect(s, &CompanionSession::loggedOut, this, [this, s] {
        if (endAfterLossLogout())
            return;
        if (!s->totalSaved()) {
            finish(CliExit::WriteFailed, QString::fromUtf8(kDisconnectedUnsaved), trafficFields(s->traffic()));
            return;
        }
        finish(CliExit::Success, QString::fromUtf8(kDisconnected), trafficFields(s->traffic()));
    });
    if (token) {
        s->setGToken(*token);
        s->connectWithToken();
    } else {
        s->connectDevice();
    }
}

bool KelvaraCli::endAfterLossLogout()
{
    if (!m_exitAfterLogout)
        return false;
    QCoreApplication::exit(*m_exitAfterLogout);
    return true;
}

void KelvaraCli::runCompanionLogout()
{
    CompanionSession *s = startCompanion(false);
    if (!s)
        return;
    connect(s, &CompanionSession::loggedOut, this, [this] { finish(CliExit::Success, QString::fromUtf8(kDisconnected)); });
    connect(s, &CompanionSession::timedOut, this, [this](quint16 code) {
        finish(CliExit::TimedOut, QString::fromUtf8(kLogoutUnanswered),
            { { QStringLiteral("code"), int(code) } });
    });
    s->disconnectDevice();
}

void KelvaraCli::interrupt()
{
    // Told already that the link is lost; the user need not wait for its logout.
    if (endAfterLossLogout())
        return;
    if (m_finished)
        return;
    if (m_companion && m_companion->gConnected()) {
        m_companion->disconnectDevice();
        return;
    }
    // Not connected yet: nothing counted, nothing to log out of.
    m_finished = true;
    QCoreApplication::exit(CliExit::Interrupted);
}
