#include "portal/NetAction.h"

#include "platform/core/AppConfig.h"
#include "platform/core/Crypto.h"
#include "platform/core/DeviceInfo.h"
#include "platform/core/PrivateFile.h"
#include "platform/core/ReachabilityService.h"
#include "portal/OvBasicAction.h"
#include "portal/OvClient.h"
#include "portal/PlistReader.h"
#include "portal/UserInfo.h"
#include "support/FileUtile.h"
#include "support/SystemUtilities.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMetaObject>

#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char kResultCodeTable[] = ":/ResponseCode.plist";
const char kUnknownError[] = "未知错误";
const char kLoginRefusedCode[] = "400";
const char kLoginAccepted[] = "200";
const char kLogoutAccepted[] = "150";
const char kOnlinePath[] = "showlogin.do";
const char kDeviceCheckPath[] = "checkmodel.do";
const char kCrashLogFile[] = "crashLog.txt";

// A missing element gives no value, not an empty text. Handing that on to a UserInfo setter
// replaces the stored value with none, so an answer that leaves an element out does not keep the
// old one.
std::optional<QString> element(const QVariantMap &answer, const char *name)
{
    const auto it = answer.constFind(QString::fromLatin1(name));
    if (it == answer.cend())
        return std::nullopt;
    return it->toString();
}

// A missing ResponseCode reads as an empty string, which matches neither accepted code and so
// counts as refused.
QString code(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("ResponseCode")).toString();
}

// An unknown session value leaves its field out of the request altogether instead of sending it
// empty.
void insertIfPresent(QVariantMap &fields, const char *name, const std::optional<QString> &value)
{
    if (value)
        fields.insert(QString::fromLatin1(name), *value);
}

// Caller fields replace the operation's own.
QVariantMap merged(QVariantMap base, const QVariantMap &over)
{
    // Inserting into the map overwrites an equal key: a base with ratingtype "1" and a caller's
    // ratingtype "2" gives "2", and base keys the caller does not name stay.
    for (auto it = over.cbegin(); it != over.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// The form exchanges that hand back the answer or the request layer's error as they are.
void plainExchange(const QString &path, const QVariantMap &fields, NetAction::Result result,
    std::function<void(const QVariantMap &)> store = {})
{
    auto action = OvBasicAction::create();
    action->setBasicPath(path);
    action->setParameter(fields);
    action->postRequestResult([result = std::move(result), store = std::move(store)](const OvResult &r) {
        if (r.answer && store)
            store(*r.answer);
        if (result)
            result(r);
    });
}

// An answered login or logout: accepted under its own code, else refused with the error of the
// code it carried (none: the unknown error).
OvResult judged(const QVariantMap &answer, const char *acceptedCode)
{
    const QString c = code(answer);
    if (c == QLatin1String(acceptedCode))
        return OvResult::accepted(answer);
    return OvResult::refused(
        answer, NetAction::handleError(answer.contains(QStringLiteral("ResponseCode")) ? c : QString()));
}

} // namespace

// Reports are appended, so a file longer than the cap is sent as its last kCrashLogCap bytes (the
// latest reports; the first of them may start cut off).
std::optional<QByteArray> NetAction::crashLogTail()
{
    const QString path = FileUtile::filePathAtAppDocuments(QString::fromLatin1(kCrashLogFile));
    const int fd = PrivateFile::open(path, O_RDONLY, PrivateFile::WiderMode::Tighten);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    if (file.size() > NetAction::kCrashLogCap && !file.seek(file.size() - NetAction::kCrashLogCap))
        return std::nullopt;
    return file.read(NetAction::kCrashLogCap);
}

// An unspecified idiom counts as a phone and gives "1".
QString NetAction::ratingType()
{
    return DeviceInfo::userInterfaceIdiom() == DeviceInfo::Idiom::Phone
            || DeviceInfo::userInterfaceIdiom() == DeviceInfo::Idiom::Unspecified
        ? QStringLiteral("1")
        : QStringLiteral("2");
}

QString NetAction::loginPasswordField(const QString &password)
{
    // MD5 yields 16 bytes, just the key length AES-128 takes. Padding adds at least one byte, so
    // the field grows in steps of 32 digits: a password of 8 UTF-8 bytes gives 32, one of 16 bytes
    // gives 64.
    const QByteArray key = Crypto::md5(AppConfig::instance().loginKey());
    const QByteArray cipher = Crypto::aesCbcEncrypt(key, QByteArray(16, '\0'), password.toUtf8());
    return QString::fromLatin1(cipher.toHex().toUpper());
}

void NetAction::onLineRequest(const QVariantMap &params, Result result)
{
    // Restarting the clock is the default here. A status query must use the overload below with
    // Keep, or the running session loses its start time.
    onLineRequest(params, std::move(result), StartTime::Reset);
}

void NetAction::onLineRequest(const QVariantMap &params, Result result, StartTime startTime)
{
    // This runs for every parsed answer without looking at its ResponseCode, and replaces all four
    // values together.
    plainExchange(QString::fromLatin1(kOnlinePath), params, std::move(result), [startTime](const QVariantMap &answer) {
        UserInfo &user = UserInfo::shareUserInfo();
        user.setAcName(element(answer, "AccessName"));
        user.setUserIp(element(answer, "UserIP"));
        user.setLoginURL(element(answer, "LoginURL"));
        user.setUuid(element(answer, "Uuid"));
        // The start time is in seconds since the epoch, with the milliseconds as the fraction:
        // 1500 ms is stored as 1.5.
        if (startTime == StartTime::Reset)
            user.setStartTime(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    });
}

void NetAction::login(const QVariantMap &params, Result result)
{
    UserInfo &user = UserInfo::shareUserInfo();
    QVariantMap fields;
    insertIfPresent(fields, "uuid", user.uuid());
    insertIfPresent(fields, "acname", user.acName());
    insertIfPresent(fields, "userip", user.userIp());
    fields.insert(QStringLiteral("ratingtype"), ratingType());

    auto action = OvBasicAction::create();
    action->setBasicPath(user.loginURL().value_or(QString()));
    action->setParameter(merged(fields, params));
    action->postRequestResult([result = std::move(result)](const OvResult &r) {
        if (r.answer) {
            UserInfo &u = UserInfo::shareUserInfo();
            u.setLogoffURL(element(*r.answer, "LogoffURL"));
            u.setUuid(element(*r.answer, "Uuid"));
        }
        if (!result)
            return;
        if (r.answer) {
            result(judged(*r.answer, kLoginAccepted));
            return;
        }
        // Every failed login is reported as a refused login, whatever the transport said.
        OvResult failed = r;
        failed.error = handleError(QString::fromLatin1(kLoginRefusedCode));
        result(failed);
    });
}

void NetAction::logout(const QVariantMap &params, Result result)
{
    UserInfo &user = UserInfo::shareUserInfo();
    QVariantMap fields;
    insertIfPresent(fields, "userip", user.userIp());
    fields.insert(QStringLiteral("ratingtype"), ratingType());
    fields = merged(fields, params);
    insertIfPresent(fields, "uuid", user.uuid());

    auto action = OvBasicAction::create();
    action->setBasicPath(user.logoffURL().value_or(QString()));
    action->setParameter(fields);
    action->postRequestResult([result = std::move(result)](const OvResult &r) {
        if (!r.answer) {
            if (result)
                result(r);
            return;
        }
        UserInfo &u = UserInfo::shareUserInfo();
        u.setUuid(element(*r.answer, "Uuid"));
        const OvResult judgement = judged(*r.answer, kLogoutAccepted);
        if (judgement.kind == OvResult::Kind::Accepted)
            u.setStartTime(std::nullopt);
        if (result)
            result(judgement);
    });
}

void NetAction::updateRequest(const QVariantMap &params, Result result)
{
    QVariantMap fields;
    const QString version = UserInfo::shareUserInfo().version();
    if (!version.isEmpty())
        fields.insert(QStringLiteral("version"), version);
    fields.insert(QStringLiteral("deviceType"), QStringLiteral("ios"));
    plainExchange(AppConfig::instance().updateUrl().toString(), merged(fields, params), std::move(result));
}

void NetAction::checkDeviceInfo(const QVariantMap &params, Result result)
{
    plainExchange(QString::fromLatin1(kDeviceCheckPath), params, std::move(result));
}

void NetAction::uploadCrashLog(const QVariantMap &params, Result result)
{
    QVariantMap parts;
    insertIfPresent(parts, "userip", UserInfo::shareUserInfo().userIp());
    parts.insert(QStringLiteral("ratingtype"), ratingType());
    parts = merged(parts, params);
    if (const std::optional<QByteArray> log = crashLogTail())
        parts.insert(QStringLiteral("crashLogData"), *log);

    auto action = OvBasicAction::create();
    action->setBasicPath(QString());
    action->setParameter(parts);
    action->postDataRequestResult(std::move(result));
}

void NetAction::canConnectInternet(std::function<void(bool)> result)
{
    // The name look-up runs in Qt's resolver threads and the route question (a few microseconds of
    // rtnetlink) on the main thread; nothing blocks a thread of the global pool.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(result));
    ReachabilityService::current().checkHost(
        AppConfig::instance().probeHost(), QCoreApplication::instance(), [shared](Reachability::Status status) {
            if (*shared)
                (*shared)(status == Reachability::Status::ReachableViaWiFi);
        });
}

void NetAction::checkConnection(std::function<void(bool)> result)
{
    const std::optional<QString> address = SystemUtilities::getIPAddressForWifi();
    if (!address) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [result = std::move(result)] {
                if (result)
                    result(false);
            },
            Qt::QueuedConnection);
        return;
    }
    OvClient::shareClient().enqueueCheck(
        AppConfig::instance().checkUrl(), *address, [result = std::move(result)](int status, qint64 bodyBytes) {
            if (result)
                result(status == 204 && bodyBytes == 0);
        });
}

void NetAction::cancelOnLineRequest()
{
    // A new action can cancel an earlier one's request because the client is asked by method and
    // path, not by action.
    auto action = OvBasicAction::create();
    action->setBasicPath(QString::fromLatin1(kOnlinePath));
    action->cancelPostRequest();
}

void NetAction::cancelLoginRequest()
{
    auto action = OvBasicAction::create();
    // The path must still be the one login was posted to; an online query answered in between may
    // have stored another.
    action->setBasicPath(UserInfo::shareUserInfo().loginURL().value_or(QString()));
    action->cancelPostRequest();
}

void NetAction::cancelLogoutRequest()
{
    auto action = OvBasicAction::create();
    action->setBasicPath(UserInfo::shareUserInfo().logoffURL().value_or(QString()));
    action->cancelPostRequest();
}

OvError NetAction::handleError(const QString &code)
{
    QString message = QString::fromUtf8(kUnknownError);
    if (!code.isEmpty()) {
        const auto table = PlistReader::readDictionaryFile(QString::fromLatin1(kResultCodeTable));
        if (table) {
            const QVariant entry = table->value(code);
            // An entry of another type or with empty text leaves the unknown-error message in
            // place.
            if (entry.typeId() == QMetaType::QString && !entry.toString().isEmpty())
                message = entry.toString();
        }
    }

    // The leading decimal number, as a C-style integer reading of the text: blanks and a sign
    // allowed in front, saturating at the int range.
    qint64 number = 0;
    // For example, "  -12ab" gives -12, while "E5" and an empty code give 0.
    qsizetype i = 0;
    while (i < code.size() && code.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < code.size() && (code.at(i) == QLatin1Char('-') || code.at(i) == QLatin1Char('+'))) {
        negative = code.at(i) == QLatin1Char('-');
        ++i;
    }
    for (; i < code.size() && code.at(i) >= QLatin1Char('0') && code.at(i) <= QLatin1Char('9'); ++i) {
        number = number * 10 + (code.at(i).unicode() - '0');
        // Capping at 2147483648 in every round keeps the multiplication by ten far from
        // overflowing 64 bits. The cap is one above INT_MAX so that "-2147483648" still reaches
        // INT_MIN; without the sign, the final bound brings it down to 2147483647.
        if (number > qint64(INT_MAX) + 1)
            number = qint64(INT_MAX) + 1;
    }
    if (negative)
        number = -number;
    return { message, static_cast<int>(qBound(qint64(INT_MIN), number, qint64(INT_MAX))) };
}
