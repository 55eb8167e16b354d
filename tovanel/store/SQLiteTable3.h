// Thin object layer over the SQLite C library: one connection, statements, transactions and
// fully buffered query results. Text values are bound and returned as bytes, unchanged.
#pragma once

#include "store/SQLite3.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

class ESQLiteException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// English text of an SQLite primary result code.
std::string ResultCodeText(int code);

// One statement argument; argument i is bound to parameter i + 1.
struct TSQLiteNull {};
struct TSQLiteWideText {
    std::u16string value;
};
struct TSQLiteBlob {
    std::vector<std::uint8_t> bytes;
};
using TSQLiteArg = std::variant<std::int32_t, bool, double, std::int64_t, TSQLiteNull,
                                std::string /* byte text */, TSQLiteWideText, TSQLiteBlob>;
using TSQLiteArgs = std::vector<TSQLiteArg>;

class TSQLiteTable;

class TSQLiteDatabase {
public:
    // Opens (creating when missing) the file; raises ESQLiteException on failure.
    explicit TSQLiteDatabase(const std::string& fileName);
    ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    void RunStatement(const std::string& sql, const TSQLiteArgs& args = {});
    std::unique_ptr<TSQLiteTable> QueryTable(const std::string& sql);
    std::unique_ptr<TSQLiteTable> QueryTable(const std::string& sql, const TSQLiteArgs& args);

    void StartTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    bool InTransaction() const { return inTransaction_; }

    bool HasTable(const std::string& name);

    sqlite3* Connection() const { return connection_; }

    [[noreturn]] void ReportSqlError(const std::string& message, const std::string& sql) const;

private:
    friend class TSQLiteTable;
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
    Statement Prepare(const std::string& sql, const TSQLiteArgs& args);
    void BindData(sqlite3_stmt* statement, const TSQLiteArgs& args) const;

    sqlite3* connection_ = nullptr;
    bool inTransaction_ = false;
};

// The rows of one query, all read at construction; a forward cursor over them.
class TSQLiteTable {
public:
    enum Kind { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

    TSQLiteTable(TSQLiteDatabase& database, const std::string& sql, const TSQLiteArgs& args);

    std::uint32_t RowTotal() const { return rowTotal_; }
    int ColumnTotal() const { return columnTotal_; }
    bool AtEnd() const { return currentRow_ >= rowTotal_; }
    bool Advance();
    bool Rewind();

    int ColumnIndex(const std::string& name) const;
    std::string ColumnText(int column) const;
    std::string ColumnTextByName(const std::string& name) const;
    std::int64_t ColumnInteger(int column) const;
    double ColumnFloat(int column) const;
    // The blob's bytes, or nullptr for an absent cell; owned by the table.
    const std::vector<std::uint8_t>* ColumnStream(int column) const;
    std::string ColumnBlobText(int column) const;
    Kind ColumnKind(int column) const { return columnKinds_.at(column); }
    // The current row's cell holds NULL (a left join that found nothing, say).
    bool ColumnIsNull(int column) const {
        return std::holds_alternative<std::monostate>(CurrentCell(column));
    }

private:
    using Cell =
        std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;
    const Cell& CurrentCell(int column) const;
    void ReadRow(sqlite3_stmt* statement);

    std::vector<Cell> cells_;
    std::uint32_t rowTotal_ = 0;
    int columnTotal_ = 0;
    std::optional<std::vector<std::string>> columnNames_;
    std::vector<Kind> columnKinds_;
    std::uint32_t currentRow_ = 0;
};
