#include "engine/ChecksumIndex.h"

#include "engine/FilePrimitives.h"
#include "engine/VersionsFolder.h"
#include "store/SQLiteTable3.h"
#include "system/System.h"

namespace {

// "TVNL": what makes the file the program's index, checked before anything in it is believed.
constexpr std::int64_t kApplicationId = 0x54564E4C;
constexpr const char* kCreate = "create table copies (path text primary key, size integer, "
                                "modified integer, checksum text, first_seen integer)";

std::string NotOursText() {
    return std::string("コピー先の ") + kChecksumIndexName +
           " はこのプログラムが作ったものではないため使いません";
}

// Asked before anything else: a file that is no database, or another program's, is not read on.
bool IsOurIndex(TSQLiteDatabase& db) {
    try {
        const auto table = db.QueryTable("pragma application_id");
        table->Rewind();
        return !table->AtEnd() && table->ColumnInteger(0) == kApplicationId &&
               db.HasTable("copies");
    } catch (const ESQLiteException&) {
        return false;
    }
}

// Nobody but this user may change the file: it is theirs alone, or the drive keeps no owners.
bool OnlyThisUserWrites(const files::TFolderHandle& destination) {
    const files::TFileHandle file = files::OpenToRead(destination, kChecksumIndexName);
    if (!file.Valid())
        return false;
    const std::string writer = files::SoleWriterOfFile(file);
    return writer.empty() ? DriveKeepsNoOwners(destination) : writer == files::OwnUser();
}

} // namespace

TChecksumIndex::TChecksumIndex(std::unique_ptr<TSQLiteDatabase> db) : db_(std::move(db)) {}

TChecksumIndex::~TChecksumIndex() = default;

std::unique_ptr<TChecksumIndex> TChecksumIndex::Open(const std::string& destination,
                                                     std::string& why) {
    const files::TFolderHandle folder = files::OpenFolderPath(destination);
    if (!folder.Valid()) {
        why = "コピー先のフォルダーを開けません: " + SystemErrorText(files::LastError());
        return nullptr;
    }
    bool made = false;
    if (files::KindAt(folder, kChecksumIndexName) == TKind::Missing) {
        files::TFileHandle created = files::CreateNewFile(folder, kChecksumIndexName);
        made = created.Valid() && files::CloseFile(created);
        if (!made) {
            why = "チェックサムの索引を作れません: " + SystemErrorText(files::LastError());
            return nullptr;
        }
    } else if (files::KindAt(folder, kChecksumIndexName) != TKind::File ||
               !OnlyThisUserWrites(folder)) {
        why = NotOursText();
        return nullptr;
    }
    try {
        auto db = std::make_unique<TSQLiteDatabase>(JoinPath(destination, kChecksumIndexName));
        if (!made && !IsOurIndex(*db)) {
            why = NotOursText();
            return nullptr;
        }
        db->RunStatement("pragma synchronous = full");
        if (made) {
            db->RunStatement("pragma application_id = " + std::to_string(kApplicationId));
            db->RunStatement(kCreate);
        }
        return std::unique_ptr<TChecksumIndex>(new TChecksumIndex(std::move(db)));
    } catch (const std::exception& error) {
        why = std::string("チェックサムの索引を読めません: ") + error.what();
        return nullptr;
    }
}

void TChecksumIndex::Record(const std::vector<TIndexedCopy>& copies) {
    db_->StartTransaction();
    for (const TIndexedCopy& copy : copies)
        db_->RunStatement("insert or replace into copies values (?, ?, ?, ?, ?)",
                          {copy.path, static_cast<std::int64_t>(copy.size), copy.modified,
                           copy.checksum.Text(), static_cast<std::int64_t>(copy.firstSeen)});
    db_->CommitTransaction();
}

namespace {

// Rows whose checksum is not one the index writes are passed over, as if never recorded.
std::vector<TIndexedCopy> RowsOf(TSQLiteTable& table) {
    std::vector<TIndexedCopy> rows;
    for (table.Rewind(); !table.AtEnd(); table.Advance()) {
        if (const auto checksum = TChecksum::FromText(table.ColumnText(3)))
            rows.push_back({table.ColumnText(0), static_cast<std::uint64_t>(table.ColumnInteger(1)),
                            table.ColumnInteger(2), *checksum, table.ColumnInteger(4) != 0});
    }
    return rows;
}

} // namespace

std::optional<TIndexedCopy> TChecksumIndex::Find(const std::string& path) {
    const auto table = db_->QueryTable(
        "select path, size, modified, checksum, first_seen from copies where path = ?", {path});
    std::vector<TIndexedCopy> rows = RowsOf(*table);
    return rows.empty() ? std::nullopt : std::optional(std::move(rows.front()));
}

std::vector<TIndexedCopy> TChecksumIndex::All() {
    const auto table = db_->QueryTable(
        "select path, size, modified, checksum, first_seen from copies order by path");
    return RowsOf(*table);
}
