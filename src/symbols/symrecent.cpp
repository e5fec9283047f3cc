// The recent-key slots and their clearing.
#include "symbols/symrecent.h"

RecentKey recentKeys[RecentKeySlots];

void symRecentClear()
{
    for (RecentKey& slot : recentKeys)
        slot = RecentKey{0, 0};
}
