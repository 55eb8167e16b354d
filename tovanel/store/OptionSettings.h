// The program's own options (versions kept, following the source, ...): a table of this
// program's own, m_option, one row per option set, beside the three tables that the Windows
// program shares, which stay as they are. Names and values are ASCII; an option without a row
// has its default.
#pragma once

#include "store/SQLiteTable3.h"

#include <map>
#include <string>

namespace StoredOptionCatalogue {

// Every option set, by name; empty when the table is absent.
std::map<std::string, std::string> Read(TSQLiteDatabase& db);
// Creates the table when missing; the caller holds the transaction.
void Write(TSQLiteDatabase& db, const std::string& name, const std::string& value);

} // namespace StoredOptionCatalogue
