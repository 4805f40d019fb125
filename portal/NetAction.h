#pragma once

#include "portal/OvResult.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The portal exchanges the screens use: online query, login, logout, update check, device check,
// crash-log upload and the Internet probe. Holds no state; the session lives in UserInfo.
// Every operation is called on the main thread and calls its callback there, exactly once
// (never when the request is cancelled).
class NetAction final
{
public:
    // Accepted: (answer, none); Refused, login and logout only: (answer, error); Failed: (none,
    // error), the request layer's own error also in transportError.
    using Result = OvDone;

    // Whether an answered online query starts the session clock again (a login) or leaves the
    // stored start time alone (a status query of a running session).
    enum class StartTime { Reset, Keep };

    NetAction() = delete;

    static void onLineRequest(const QVariantMap &params, Result result);
    static void onLineRequest(const QVariantMap &params, Result result, StartTime startTime);
    // A failed login reports the refused-login error that stands for every failure, with the
    // request layer's own error as transportError.
    static void login(const QVariantMap &params, Result result);
    static void logout(const QVariantMap &params, Result result);
    static void updateRequest(const QVariantMap &params, Result result);
    static void checkDeviceInfo(const QVariantMap &params, Result result);
    // The "crashLogData" part holds at most the last kCrashLogCap bytes of the crash log.
    static void uploadCrashLog(const QVariantMap &params, Result result);
    static constexpr qint64 kCrashLogCap = 256 * 1024;
    // What the upload sends: the last kCrashLogCap bytes of the crash log; no value without a
    // usable (private, plain) file.
    static std::optional<QByteArray> crashLogTail();
    // True exactly when the route to the probe host leaves through the Wi-Fi interface.
    // Nothing is sent to the host; the answer comes back on the main thread.
    static void canConnectInternet(std::function<void(bool)> result);
    // True exactly when the check address (AppConfig::checkUrl), asked from the device's Wi-Fi
    // address, answers an empty 204: a redirect, a page, another status or no answer is false, and
    // so is having no Wi-Fi address. Never before this returns.
    static void checkConnection(std::function<void(bool)> result);

    static void cancelOnLineRequest();
    static void cancelLoginRequest();
    static void cancelLogoutRequest();

    // The error for a portal result code: its message from the result-code table ("未知错误" when
    // not listed) and the code's leading decimal number.
    static OvError handleError(const QString &code);

    // The login "password" field: AES-128-CBC under MD5(login key), zero vector, PKCS#7,
    // upper-case hex.
    static QString loginPasswordField(const QString &password);

    // Device class sent as "ratingtype": "2" for anything but a phone, else "1".
    static QString ratingType();
};
