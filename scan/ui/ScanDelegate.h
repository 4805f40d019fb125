#pragma once

#include <QString>

// Receiver of the scan screen's results. Operations not overridden are not heard.
class ScanDelegate
{
public:
    virtual ~ScanDelegate() = default;
    // A read text that contains "Token", unchanged.
    virtual void didScanToken(const QString &text) { Q_UNUSED(text); }
    // A read text that is a web address, unchanged.
    virtual void didScanUrl(const QString &text) { Q_UNUSED(text); }
};
