#pragma once

#include "portal/OvError.h"

#include <QVariantMap>

#include <functional>
#include <optional>

// What one portal exchange comes to, in the one form every step of the portal side hands up: the
// client's transfer, the request's parsed answer, the operation's judgement of it, the session's
// login, and the screen or command that asked.
struct OvResult {
    enum class Kind {
        Accepted, // the exchange succeeded (the portal said yes where it was asked)
        Refused, // the portal answered and said no; error holds its code and text
        NoAddress, // the device has no Wi-Fi address to send
        Failed, // no usable answer; transportError says why
    };

    // The raw answer body of a request whose answer is not parsed.
    static constexpr const char *kRawBodyKey = "success info";

    Kind kind = Kind::Failed;
    std::optional<QVariantMap> answer;
    // What the user is shown (the portal's refusal, or the operation's error).
    std::optional<OvError> error;
    // The request layer's own error of a failed exchange (time-out, no network, ...), kept when the
    // operation reports another error in its place.
    std::optional<OvError> transportError;
    // The network was known to be down with a window to say so in: nothing was sent, and the one
    // who asked tells the user.
    bool notReachable = false;

    static OvResult accepted(QVariantMap answer)
    {
        OvResult r;
        r.kind = Kind::Accepted;
        r.answer = std::move(answer);
        return r;
    }
    static OvResult refused(QVariantMap answer, OvError error)
    {
        OvResult r;
        r.kind = Kind::Refused;
        r.answer = std::move(answer);
        r.error = std::move(error);
        return r;
    }
    static OvResult failed(const OvError &error)
    {
        OvResult r;
        r.error = error;
        r.transportError = error;
        return r;
    }
};

// Called once with the result of an exchange, on the main thread; never when it is cancelled.
using OvDone = std::function<void(const OvResult &result)>;
