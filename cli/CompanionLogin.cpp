#include "cli/CompanionLogin.h"

#include "cli/CliOutput.h"
#include "companion/CompanionSession.h"
#include "companion/TrafficCounter.h"
#include "companion/global_Datas.h"
#include "link/ZemiroClient.h"
#include "platform/camera/CameraBackend.h"
#include "platform/core/PluginLoader.h"
#include "scan/ScannedText.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QJsonObject>

namespace {

// The system's own texts.
const char kAuthFailed[] = "认证失败，请重试...";
const char kBarred[] = "您的设备被限制访问...";
const char kUnknownRes[] = "未知错误，请重试...";
const char kLinkTimeout[] = "对不起，连接超时，请确认已连接到 Zemiro WIFI 再重试";
const char kLoginTimeout[] = "对不起，认证超时，请确认已连接到 Zemiro WIFI 再重试";

// Texts of the command line and of the session watch, in the same voice.
const char kConnected[] = "连接成功，您的设备已可以上网";
const char kLogoutTimeout[] = "对不起，断开连接超时，本次节省的流量已保存";
const char kLinkLost[] = "与 Zemiro WIFI 的连接已断开，本次节省的流量已保存";
const char kUnusableRes[] = "无法识别伴侣的认证结果，请重试...";
const char kDisconnectedUnsaved[] = "已断开 Zemiro WIFI 连接，但本次节省的流量未能保存（统计文件无法写入）";
const char kLogoutTimeoutUnsaved[] = "对不起，断开连接超时，本次节省的流量未能保存（统计文件无法写入）";
const char kLinkLostUnsaved[] = "与 Zemiro WIFI 的连接已断开，本次节省的流量未能保存（统计文件无法写入）";
const char kTickLine[] = "上网时间 %1  本次节省 %2  共节省 %3";

const QString kTokenStdin = QStringLiteral("token-stdin");
const QString kQr = QStringLiteral("qr");
const QString kStay = QStringLiteral("stay");

QString trafficLine(const TrafficCounter &t)
{
    return QString::fromUtf8(kTickLine).arg(TrafficCounter::FormatTimeStr(t.linkTimes()),
        TrafficCounter::FormatOctsStr(t.connectionOcts()), TrafficCounter::FormatOctsStr(t.totalOcts()));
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

CompanionLogin::CompanionLogin(QObject *parent)
    : CompanionCommand(QStringLiteral("companion login"), QStringLiteral("companion login [--qr FILE] [--stay]"),
        QStringLiteral("link and log in to the PC companion"),
        QStringLiteral("Usage: kelvara-cli companion login [--token-stdin | --qr FILE] [--stay]\n\n"
                       "Links and logs the device in to the companion at the Wi-Fi gateway (or the configured\n"
                       "companion host). The login can carry the token of a companion's code, never given on\n"
                       "the command line (other users see it there):\n"
                       "  --token-stdin  the token is the first line of standard input\n"
                       "  --qr FILE      the token is read from the QR code in the picture FILE\n"
                       "  --stay         stay connected: poll every second and print connect time, saved in\n"
                       "                 this connection and lifetime total. Ctrl-C or SIGTERM logs out, writes\n"
                       "                 the total to the statistics store and ends with 0 (4 when the logout\n"
                       "                 goes unanswered, 7 when the total could not be written); three missed\n"
                       "                 polls in a row end with 4 (the link is lost).\n"),
        parent)
{
    addOption(QCommandLineOption(kTokenStdin));
    addOption(QCommandLineOption(kQr, QString(), QStringLiteral("FILE")));
    addOption(QCommandLineOption(kStay));
    // Every local user reads the command line of a running process.
    refuseOption(QStringLiteral("token"),
        QStringLiteral("%1: a token is never taken from the command line; use --token-stdin or --qr FILE").arg(name()));
}

CompanionLogin::~CompanionLogin() = default;

std::optional<QString> CompanionLogin::readToken(CliExit::Code *code, QString *error)
{
    *code = CliExit::Usage;
    const bool fromStdin = parser().isSet(kTokenStdin);
    const bool fromPicture = parser().isSet(kQr);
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
    const QString file = parser().value(kQr);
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

void CompanionLogin::execute()
{
    std::optional<QString> token;
    if (parser().isSet(kTokenStdin) || parser().isSet(kQr)) {
        CliExit::Code code = CliExit::Usage;
        QString error;
        token = readToken(&code, &error);
        if (!token) {
            finish(code, error, programLine(error), {});
            return;
        }
    }
    const bool stay = parser().isSet(kStay);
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
            out().result(CliExit::Success, QString::fromUtf8(kConnected), fields);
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
        [this, s] { out().tick(trafficLine(s->traffic()), trafficFields(s->traffic())); });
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
        out().result(exit, QString::fromUtf8(saved ? kLinkLost : kLinkLostUnsaved), fields);
        markFinished();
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

bool CompanionLogin::endAfterLossLogout()
{
    if (!m_exitAfterLogout)
        return false;
    QCoreApplication::exit(*m_exitAfterLogout);
    return true;
}

void CompanionLogin::interrupt()
{
    // Told already that the link is lost; the user need not wait for its logout.
    if (endAfterLossLogout() || finished())
        return;
    if (companion() && companion()->gConnected()) {
        companion()->disconnectDevice();
        return;
    }
    Command::interrupt();
}
