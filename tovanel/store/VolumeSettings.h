// Which file system each pair's destination was on when it was first copied: a table of this
// program's own, m_volume, beside the three tables that the Windows program shares, keyed by the
// pair's two stored texts. A later run whose destination is on another file system (the system
// disk under a mount point whose drive is not mounted, another stick given the same drive
// letter) leaves the pair out until the user confirms the new drive.
#pragma once

#include "store/SQLiteTable3.h"
#include "store/SettingsDatabase.h"

#include <optional>
#include <string>

namespace VolumeCatalogue {

// The recorded file system of the pair's destination; none before its first copy.
std::optional<std::string> Read(TSQLiteDatabase& db, const TStoredPair& pair);
// Records (or replaces) it; the table is made when missing.
void Record(TSQLiteDatabase& db, const TStoredPair& pair, const std::string& volume);
// A pair removed takes its record with it.
void Forget(TSQLiteDatabase& db, const TStoredPair& pair);

} // namespace VolumeCatalogue
