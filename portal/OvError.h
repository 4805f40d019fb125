#pragma once

#include <QMetaType>
#include <QString>

// An error of the portal side. The domain is the text shown to the user; the code is the HTTP
// status, libcurl's result code, the XML reader's error or the portal's result code. The codes of
// these sources overlap, so what kind of failure it was is told by the kind, set where it happened.
struct OvError {
    enum class Kind {
        Portal, // the portal answered and its result code said no
        NoNetwork, // no way to the peer: no network, no name, no route, nothing listening
        TimedOut, // no complete answer in time
        Unusable, // an answer that cannot be used: HTTP status, too large, broken, not XML
    };

    QString domain;
    int code = 0;
    Kind kind = Kind::Portal;

    friend bool operator==(const OvError &, const OvError &) = default;
};

Q_DECLARE_METATYPE(OvError)
