#pragma once

#include <QMetaType>
#include <QString>

// An error of the portal side. The domain is the text shown to the user; the code is the HTTP
// client's, the XML reader's or the portal's result code.
struct OvError {
    QString domain;
    int code = 0;

    friend bool operator==(const OvError &, const OvError &) = default;
};

Q_DECLARE_METATYPE(OvError)
