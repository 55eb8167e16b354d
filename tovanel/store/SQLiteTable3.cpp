/*
 * Wraps a SQLite connection and loads query results whole into memory. Every statement goes
 * through Prepare, which compiles the SQL and binds the arguments; RunStatement then steps it
 * once, while a TSQLiteTable steps it to the end and copies each row into one flat list of cells.
 * The kind of each column is fixed at the first row and decides both how later cells are stored
 * and which accessors accept them. Failures end in ESQLiteException, mostly through
 * ReportSqlError, which reads the connection's latest error and so must run before another call
 * replaces it.
 */
#include "store/SQLiteTable3.h"

#include "store/Utf8.h"

#include <climits>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <utility>

namespace {

// SQLite hands out a null pointer for a missing text, and a std::string must not be built from
// one.
std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

// Upper-cases by the current locale; bytes the locale cannot decode are kept as they are.
std::string UpperCase(const std::string& text) {
    std::string result;
    std::mbstate_t state{};
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        wchar_t wide = 0;
        const std::size_t length = std::mbrtowc(&wide, at, end - at, &state);
        // mbrtowc gives 0 for a zero byte and the two largest size_t values for an invalid or
        // incomplete sequence, so these two tests catch all three. One byte is then copied and
        // decoding starts afresh, since the state is unspecified after an error.
        if (length == 0 || length > static_cast<std::size_t>(end - at)) {
            result += *at++;
            state = {};
            continue;
        }
        char upper[MB_LEN_MAX];
        std::mbstate_t upperState{};
        const std::size_t upperLength =
            std::wcrtomb(upper, static_cast<wchar_t>(std::towupper(wide)), &upperState);
        // The locale may have no bytes for the upper-case letter; the original bytes are kept
        // then.
        if (upperLength == static_cast<std::size_t>(-1)) {
            result.append(at, length);
        } else {
            result.append(upper, upperLength);
        }
        at += length;
    }
    return result;
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-16 to UTF-8 up to the first zero unit; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment takes
            // the low unit along, so the loop does not meet it again as a lone surrogate; `unit`
            // is a copy and is not affected.
            AppendUtf8(result, 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(result, 0xFFFD);
        } else {
            AppendUtf8(result, unit);
        }
    }
    return result;
}

// An expression such as max(x) has no declared type, so the type of its first value is taken; the
// cast needs the Kind values to equal SQLite's type codes. Declared types are compared exactly,
// case included: INTEGER gives Integer, while any name not listed here, such as INT, gives Text.
// ColumnInteger refuses a Text column, so the spelling in a create statement matters.
TSQLiteTable::Kind KindOfColumn(const char* declaredType, int firstRowType) {
    if (!declaredType) {
        return static_cast<TSQLiteTable::Kind>(firstRowType);
    }
    const std::string declared = declaredType;
    if (declared == "INTEGER" || declared == "BOOLEAN") {
        return TSQLiteTable::Integer;
    }
    if (declared == "NUMERIC" || declared == "FLOAT" || declared == "DOUBLE" ||
        declared == "REAL") {
        return TSQLiteTable::Float;
    }
    if (declared == "BLOB") {
        return TSQLiteTable::Blob;
    }
    return TSQLiteTable::Text;
}

// General format, up to 15 significant digits, the locale's decimal separator.
std::string FloatText(double value) {
    // Fifteen digits hide binary rounding: 0.1 + 0.2 gives 0.3, not 0.30000000000000004. Such a
    // text is far shorter than the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Binds one argument; gives SQLite's result and the message for a failure.
struct ArgumentBinder {
    sqlite3_stmt* statement;
    int position;

    std::pair<int, const char*> operator()(std::int32_t value) const {
        return {sqlite3_bind_int(statement, position, value), "Could not bind integer"};
    }
    std::pair<int, const char*> operator()(bool value) const {
        return {sqlite3_bind_int(statement, position, value ? 1 : 0), "Could not bind boolean"};
    }
    std::pair<int, const char*> operator()(double value) const {
        return {sqlite3_bind_double(statement, position, value), "Could not bind extended"};
    }
    std::pair<int, const char*> operator()(std::int64_t value) const {
        return {sqlite3_bind_int64(statement, position, value), "Could not bind int64"};
    }
    std::pair<int, const char*> operator()(TSQLiteNull) const {
        return {sqlite3_bind_null(statement, position), "Could not bind null"};
    }
    std::pair<int, const char*> operator()(const std::string& bytes) const {
        // The length is given, so a zero byte does not end the text, and the bytes go in without
        // conversion, whatever their encoding.
        return {sqlite3_bind_text(statement, position, bytes.data(), static_cast<int>(bytes.size()),
                                  SQLITE_TRANSIENT),
                "Could not bind text"};
    }
    std::pair<int, const char*> operator()(const TSQLiteWideText& text) const {
        const std::string utf8 = Utf16ToUtf8(text.value);
        // SQLite must copy here, because the converted string is gone when this operator returns.
        return {sqlite3_bind_text(statement, position, utf8.c_str(), -1, SQLITE_TRANSIENT),
                "Could not bind text"};
    }
    // The argument list outlives the statement, so the bytes are bound in place.
    std::pair<int, const char*> operator()(const TSQLiteBlob& blob) const {
        return {sqlite3_bind_blob(statement, position, blob.bytes.data(),
                                  static_cast<int>(blob.bytes.size()), SQLITE_STATIC),
                "Could not bind BLOB"};
    }
};

} // namespace

std::string ResultCodeText(int code) {
    // The position in this list is the SQLite result code, from 0 for success to 26, so entries
    // must not be moved or left out.
    static const char* const texts[] = {
        "Successful result",
        "SQL error or missing database",
        "An internal logic error in SQLite",
        "Access permission denied",
        "Callback routine requested an abort",
        "The database file is locked",
        "A table in the database is locked",
        "A malloc() failed",
        "Attempt to write a readonly database",
        "Operation terminated by sqlite3_interrupt()",
        "Some kind of disk I/O error occurred",
        "The database disk image is malformed",
        "(Internal Only) Table or record not found",
        "Insertion failed because database is full",
        "Unable to open the database file",
        "Database lock protocol error",
        "Database is empty",
        "The database schema changed",
        "Too much data for one row of a table",
        "Abort due to contraint violation",
        "Data type mismatch",
        "Library used incorrectly",
        "Uses OS features not supported on host",
        "Authorization denied",
        "Auxiliary database format error",
        "2nd parameter to sqlite3_bind out of range",
        "File opened that is not a database file",
    };
    if (code >= 0 && code < static_cast<int>(std::size(texts))) {
        return texts[code];
    }
    if (code == SQLITE_ROW) {
        return "sqlite3_step() has another row ready";
    }
    if (code == SQLITE_DONE) {
        return "sqlite3_step() has finished executing";
    }
    return "Unknown SQLite Error Code \"" + std::to_string(code) + "\"";
}

TSQLiteDatabase::TSQLiteDatabase(const std::string& fileName) {
    sqlite3* handle = nullptr;
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // The message is copied first, as it belongs to the handle. The destructor does not run when a
    // constructor throws, so the closing happens here.
    if (sqlite3_open(fileName.c_str(), &handle) != SQLITE_OK) {
        const std::string reason = handle ? sqlite3_errmsg(handle) : "unknown error";
        sqlite3_close(handle);
        throw ESQLiteException("Failed to open database \"" + fileName + "\" : " + reason);
    }
    connection_ = handle;
}

TSQLiteDatabase::~TSQLiteDatabase() {
    if (inTransaction_) {
        // An exception leaving a destructor would end the program, so a failed rollback is
        // swallowed.
        try {
            RollbackTransaction();
        } catch (const ESQLiteException&) {
            // Closing the connection rolls back whatever is left.
        }
    }
    sqlite3_close(connection_);
}

// Does not return: both paths throw. Without an error on the connection the message stands alone,
// with neither code nor SQL.
void TSQLiteDatabase::ReportSqlError(const std::string& message, const std::string& sql) const {
    const int code = sqlite3_errcode(connection_);
    const char* text = code != SQLITE_OK ? sqlite3_errmsg(connection_) : nullptr;
    if (!text) {
        throw ESQLiteException(message);
    }
    throw ESQLiteException(message + ".\rError [" + std::to_string(code) +
                           "]: " + ResultCodeText(code) + ".\r\"" + sql + "\": " + text);
}

TSQLiteDatabase::Statement TSQLiteDatabase::Prepare(const std::string& sql,
                                                    const TSQLiteArgs& args) {
    sqlite3_stmt* prepared = nullptr;
    // Only the first statement of the text is compiled; the position of the rest is not asked for,
    // so anything after it is ignored.
    if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        ReportSqlError("Error executing SQL", sql);
    }
    // Text that is empty or only a comment compiles without error but gives no statement.
    if (!prepared) {
        ReportSqlError("Could not prepare SQL statement", sql);
    }
    Statement statement(prepared);
    BindData(statement.get(), args);
    return statement;
}

void TSQLiteDatabase::BindData(sqlite3_stmt* statement, const TSQLiteArgs& args) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // SQLite counts parameters from 1, so args[0] goes to position 1. An argument too many
        // fails as out of range; a placeholder left without one stays null.
        const auto [result, message] =
            std::visit(ArgumentBinder{statement, static_cast<int>(i) + 1}, args[i]);
        if (result != SQLITE_OK) {
            ReportSqlError(message, "BindData");
        }
    }
}

void TSQLiteDatabase::RunStatement(const std::string& sql, const TSQLiteArgs& args) {
    const Statement statement = Prepare(sql, args);
    // A statement that returns a row stops at SQLITE_ROW and counts as failed here, so queries
    // belong in QueryTable.
    if (sqlite3_step(statement.get()) != SQLITE_DONE) {
        sqlite3_reset(statement.get());
        ReportSqlError("Error executing SQL statement", sql);
    }
}

std::unique_ptr<TSQLiteTable> TSQLiteDatabase::QueryTable(const std::string& sql) {
    return QueryTable(sql, {});
}

std::unique_ptr<TSQLiteTable> TSQLiteDatabase::QueryTable(const std::string& sql,
                                                          const TSQLiteArgs& args) {
    return std::make_unique<TSQLiteTable>(*this, sql, args);
}

void TSQLiteDatabase::StartTransaction() {
    // SQLite does not nest BEGIN. The flag is set after the statement has succeeded, so a failed
    // BEGIN leaves nothing to roll back.
    if (inTransaction_) {
        throw ESQLiteException("Transaction already open");
    }
    RunStatement("BEGIN TRANSACTION");
    inTransaction_ = true;
}

void TSQLiteDatabase::CommitTransaction() {
    // If the commit throws, the flag stays set and the destructor still tries to roll back.
    RunStatement("COMMIT");
    inTransaction_ = false;
}

void TSQLiteDatabase::RollbackTransaction() {
    RunStatement("ROLLBACK");
    inTransaction_ = false;
}

bool TSQLiteDatabase::HasTable(const std::string& name) {
    // Apostrophes are doubled so that the name stays one literal whatever it holds.
    std::string literal;
    for (const char c : name) {
        // Only ASCII letters are folded, as SQLite's built-in lower() does, so both sides agree:
        // M_Log is looked up as m_log.
        literal += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (c == '\'') {
            literal += '\'';
        }
    }
    // The schema is queried on every call, so a table created a moment ago is found.
    return QueryTable("select [sql] from sqlite_master where [type] = 'table' and lower(name) = '" +
                      literal + "' ")
               ->RowTotal() > 0;
}

TSQLiteTable::TSQLiteTable(TSQLiteDatabase& database, const std::string& sql,
                           const TSQLiteArgs& args) {
    // The statement lives only as long as this constructor. Callers can therefore change the same
    // tables while they walk the rows, which are copies.
    const TSQLiteDatabase::Statement statement = database.Prepare(sql, args);
    for (;;) {
        const int result = sqlite3_step(statement.get());
        if (result == SQLITE_DONE) {
            break;
        }
        if (result == SQLITE_BUSY) {
            throw ESQLiteException("Could not prepare SQL statement");
        }
        if (result != SQLITE_ROW) {
            sqlite3_reset(statement.get());
            database.ReportSqlError("Could not retrieve data", sql);
        }
        ReadRow(statement.get());
    }
}

void TSQLiteTable::ReadRow(sqlite3_stmt* statement) {
    // Names and kinds are taken from the first row, so an empty result has none, and looking up a
    // column by name then throws.
    if (rowTotal_ == 0) {
        columnTotal_ = sqlite3_column_count(statement);
        columnNames_.emplace();
        for (int column = 0; column < columnTotal_; ++column) {
            columnNames_->push_back(UpperCase(TextOrEmpty(sqlite3_column_name(statement, column))));
            // The type is asked for before any value is fetched, because it is undefined once
            // SQLite has converted the value.
            columnKinds_.push_back(KindOfColumn(sqlite3_column_decltype(statement, column),
                                                sqlite3_column_type(statement, column)));
        }
    }
    ++rowTotal_;
    // Each column adds exactly one cell, empty for null; CurrentCell computes its offset from
    // that, so a skipped cell would shift all that follow.
    for (int column = 0; column < columnTotal_; ++column) {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
            cells_.emplace_back();
            continue;
        }
        switch (columnKinds_[column]) {
        case Integer:
            cells_.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
            break;
        case Float:
            cells_.emplace_back(sqlite3_column_double(statement, column));
            break;
        case Blob: {
            // The pointer is fetched before the size, so that the size belongs to the blob form of
            // the value. A blob of no bytes becomes the same empty cell as null.
            const auto* bytes =
                static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
            const int size = sqlite3_column_bytes(statement, column);
            if (size == 0) {
                cells_.emplace_back();
            } else {
                cells_.emplace_back(std::vector<std::uint8_t>(bytes, bytes + size));
            }
            break;
        }
        // Null is the kind of an expression column whose first value was null; later values in it
        // are kept as text.
        case Text:
        case Null:
            // Up to the first zero byte, unconverted.
            cells_.emplace_back(
                TextOrEmpty(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))));
            break;
        }
    }
}

// True means that the position moved, which includes the step past the last row. Loops therefore
// test AtEnd, not this result.
bool TSQLiteTable::Advance() {
    if (AtEnd()) {
        return false;
    }
    ++currentRow_;
    return true;
}

bool TSQLiteTable::Rewind() {
    if (rowTotal_ == 0) {
        return false;
    }
    currentRow_ = 0;
    return true;
}

int TSQLiteTable::ColumnIndex(const std::string& name) const {
    if (!columnNames_ || columnNames_->empty()) {
        throw ESQLiteException("Field " + name + " Not found. Empty dataset");
    }
    // Stored names are upper-cased in the same way, so case does not matter. If two columns share
    // a name, the first is found.
    const std::string wanted = UpperCase(name);
    for (std::size_t column = 0; column < columnNames_->size(); ++column) {
        if ((*columnNames_)[column] == wanted) {
            return static_cast<int>(column);
        }
    }
    throw ESQLiteException("Field not found in dataset: " + name);
}

// The accessors all come through here, so the row and column checks happen before columnKinds_ is
// indexed.
const TSQLiteTable::Cell& TSQLiteTable::CurrentCell(int column) const {
    if (AtEnd()) {
        throw ESQLiteException("Table is at End of File");
    }
    if (column < 0 || column >= columnTotal_) {
        throw std::out_of_range("No column " + std::to_string(column) + " in the table");
    }
    // Cells lie row after row: with 3 columns, row 2 and column 1 give 2 * 3 + 1 = 7. The cast
    // makes the product a size_t, which a large result needs.
    return cells_[static_cast<std::size_t>(currentRow_) * columnTotal_ + column];
}

std::string TSQLiteTable::ColumnText(int column) const {
    // Null reads differently by kind: an Integer or Float column gives "0", the others an empty
    // string.
    const Cell& cell = CurrentCell(column);
    switch (columnKinds_[column]) {
    case Integer:
        return std::to_string(ColumnInteger(column));
    case Float:
        return FloatText(ColumnFloat(column));
    case Blob:
        return ColumnBlobText(column);
    case Text:
    case Null:
        break;
    }
    const auto* text = std::get_if<std::string>(&cell);
    return text ? *text : std::string();
}

std::string TSQLiteTable::ColumnTextByName(const std::string& name) const {
    return ColumnText(ColumnIndex(name));
}

std::int64_t TSQLiteTable::ColumnInteger(int column) const {
    const Cell& cell = CurrentCell(column);
    if (std::holds_alternative<std::monostate>(cell)) {
        return 0;
    }
    // ReadRow stored the cell by the same kind, so std::get finds the alternative it asks for. A
    // Float loses its fraction towards zero: 2.9 gives 2 and -2.9 gives -2. Text is refused, even
    // when it holds digits.
    switch (columnKinds_[column]) {
    case Integer:
        return std::get<std::int64_t>(cell);
    case Float:
        return static_cast<std::int64_t>(std::get<double>(cell));
    default:
        throw ESQLiteException("Not an integer or numeric field");
    }
}

double TSQLiteTable::ColumnFloat(int column) const {
    const Cell& cell = CurrentCell(column);
    if (std::holds_alternative<std::monostate>(cell)) {
        return 0;
    }
    switch (columnKinds_[column]) {
    case Integer:
        // Integers beyond 2^53 may be rounded, as a double cannot hold them all.
        return static_cast<double>(std::get<std::int64_t>(cell));
    case Float:
        return std::get<double>(cell);
    default:
        throw ESQLiteException("Not an integer or numeric field");
    }
}

// The pointer leads into the table's own cells, so it must not be used after the table is gone. A
// null pointer stands for null and for an empty blob alike.
const std::vector<std::uint8_t>* TSQLiteTable::ColumnStream(int column) const {
    const Cell& cell = CurrentCell(column);
    if (std::holds_alternative<std::monostate>(cell)) {
        return nullptr;
    }
    if (columnKinds_[column] != Blob) {
        throw ESQLiteException("Not a Blob field");
    }
    return &std::get<std::vector<std::uint8_t>>(cell);
}

std::string TSQLiteTable::ColumnBlobText(int column) const {
    const std::vector<std::uint8_t>* stream = ColumnStream(column);
    // The copy runs by length, so zero bytes inside the blob are kept.
    return stream ? std::string(stream->begin(), stream->end()) : std::string();
}
