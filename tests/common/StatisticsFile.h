#pragma once

#include "companion/global_Datas.h"

namespace testsupport {

// The current sandbox's statistics file as the app's first start makes it, holding the given
// total and tip count; false when the file refused them.
inline bool makeStatisticsFile(quint64 totalOcts, qint32 tipsCount = 0)
{
    global_Datas &store = global_Datas::sharedData();
    store.createLocalDB();
    if (!store.isRecordExisted())
        store.insertInitDatas();
    return store.updateTotalOcts(totalOcts) && store.updateTipsCount(tipsCount);
}

} // namespace testsupport
