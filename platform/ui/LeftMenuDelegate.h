#pragma once

#include <QString>

// Receiver of the companion side menu's item taps. Operations not overridden are not heard.
class LeftMenuDelegate
{
public:
    virtual ~LeftMenuDelegate() = default;
    virtual void didLeftMenuItemClick(qint32 index, qint32 tag, const QString &tagInfo)
    {
        Q_UNUSED(index);
        Q_UNUSED(tag);
        Q_UNUSED(tagInfo);
    }
};
