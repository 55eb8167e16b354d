// The patterns each pair leaves out of its backup: a table of the program's own, m_exclude, keyed
// by the pair's two folder texts (UTF-8), beside the three tables that the Windows program shares,
// which stay as they are. Patterns are checked by the engine (engine/Exclusions.h) before they
// are stored.
#pragma once

#include "store/SettingsDatabase.h"

#include <string>
#include <vector>

namespace ExclusionCatalogue {

// The pair's patterns in the order they were added; none when the table is absent.
std::vector<std::string> Patterns(TSQLiteDatabase& db, const TBackupPair& pair);
// Adds the pattern unless the pair has it already; creates the table when missing.
void Add(TSQLiteDatabase& db, const TBackupPair& pair, const std::string& pattern);
// False when the pair had no such pattern.
bool Remove(TSQLiteDatabase& db, const TBackupPair& pair, const std::string& pattern);
// Every pattern of the pair goes (the pair itself is removed).
void Forget(TSQLiteDatabase& db, const TBackupPair& pair);
// The pair's patterns become exactly these, in this order, a repeated one once; the table is made
// only when there is a pattern to keep. Whole only inside the caller's transaction.
void Replace(TSQLiteDatabase& db, const TBackupPair& pair,
             const std::vector<std::string>& patterns);

} // namespace ExclusionCatalogue
