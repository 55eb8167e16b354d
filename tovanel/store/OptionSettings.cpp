/*
 * Maps option names to text values, one row each, with the table created by the first Write.
 */
#include "store/OptionSettings.h"

namespace {

const char* const kTable = "m_option";
const char* const kCreate = "create table m_option (name Text, value Text)";

} // namespace

namespace StoredOptionCatalogue {

std::map<std::string, std::string> Read(TSQLiteDatabase& db) {
    std::map<std::string, std::string> options;
    if (!db.HasTable(kTable))
        return options;
    const auto table = db.QueryTable("select name, value from m_option");
    // Should a name occur in two rows, the one read later wins.
    for (table->Rewind(); !table->AtEnd(); table->Advance())
        options[table->ColumnText(0)] = table->ColumnText(1);
    return options;
}

void Write(TSQLiteDatabase& db, const std::string& name, const std::string& value) {
    if (!db.HasTable(kTable))
        db.RunStatement(kCreate);
    // The table declares no unique key, so this delete is what keeps a name to one row.
    db.RunStatement("delete from m_option where name = ?", {name});
    db.RunStatement("insert into m_option (name, value) values (?, ?)", {name, value});
}

} // namespace StoredOptionCatalogue
