/*
 * Keeps the checksums of a destination's copies in an SQLite file there, and feeds it while a copy
 * runs. Open settles whether the file may be used and creates the tables in an empty one; a
 * refusal comes back as a reason, not an exception. The recorder passes rows through two lists,
 * waiting_ until their renames are durable and durable_ until a batch is written, and gives the
 * index up at the first error. Verification uses the round calls in the order StartRound, Checked,
 * EndRound.
 */
#include "engine/ChecksumIndex.h"

#include "engine/FilePrimitives.h"
#include "engine/VersionsFolder.h"
#include "store/SQLiteTable3.h"
#include "system/System.h"

#include <algorithm>

namespace {

// Rows written together: one transaction (two syncs of the drive) per this many copies.
constexpr std::size_t kRowsPerWrite = 4096;

// "TVNL": what makes the file the program's index, checked before anything in it is believed.
constexpr std::int64_t kApplicationId = 0x54564E4C;
constexpr const char* kCreate =
    "create table if not exists copies (path text primary key, size integer, modified integer, "
    "checksum text, first_seen integer, checked integer not null default 0)";
constexpr const char* kCreateRound =
    "create table if not exists round (number integer, open integer, ended integer)";

std::string NotOursText() {
    return std::string("コピー先の ") + kChecksumIndexName +
           " はこのプログラムが作ったものではないため使いません";
}

// Asked before anything else: a file that is no database, or another program's, is not read on.
bool IsOurIndex(TSQLiteDatabase& db) {
    try {
        // The id alone is not enough: later statements rely on both tables. A query that throws,
        // as on a file that is no database, counts as not ours.
        const auto table = db.QueryTable("pragma application_id");
        table->Rewind();
        return !table->AtEnd() && table->ColumnInteger(0) == kApplicationId &&
               db.HasTable("copies") && db.HasTable("round");
    } catch (const ESQLiteException&) {
        return false;
    }
}

bool IsEmpty(TSQLiteDatabase& db) {
    try {
        // SQLite takes a file of zero length for a database without pages, so 0 here means that
        // nothing has been committed to it yet.
        const auto table = db.QueryTable("pragma page_count");
        table->Rewind();
        return !table->AtEnd() && table->ColumnInteger(0) == 0;
    } catch (const ESQLiteException&) {
        return false; // no database at all
    }
}

// Nobody but this user may change the file: it is theirs alone, or the drive keeps no owners.
bool OnlyThisUserWrites(const files::TFolderHandle& destination) {
    const files::TFileHandle file = files::OpenToRead(destination, kChecksumIndexName);
    if (!file.Valid())
        return false;
    const std::string writer = files::SoleWriterOfFile(file);
    // With no writer named, the file is accepted only on a drive that keeps no owners; otherwise
    // the writer must be this user.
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
        // Created empty and closed before SQLite opens it by path. It then has zero pages, which
        // leads to the set-up below.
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
        // Another run into the same destination (of another settings file) may be writing.
        sqlite3_busy_timeout(db->Connection(), 10000);
        // Empty: just made, here or by a run killed before it wrote the first page.
        const bool empty = IsEmpty(*db);
        if (!empty && !IsOurIndex(*db)) {
            why = NotOursText();
            return nullptr;
        }
        // EXTRA also syncs the folder once the journal goes: a forgotten row stays forgotten.
        db->RunStatement("pragma synchronous = extra");
        if (empty) {
            db->RunStatement("begin immediate");
            db->RunStatement("pragma application_id = " + std::to_string(kApplicationId));
            db->RunStatement(kCreate);
            db->RunStatement(kCreateRound);
            db->RunStatement("commit");
        }
        // Plain new, because std::make_unique cannot reach the private constructor.
        return std::unique_ptr<TChecksumIndex>(new TChecksumIndex(std::move(db)));
    } catch (const std::exception& error) {
        why = std::string("チェックサムの索引を読めません: ") + error.what();
        return nullptr;
    }
}

void TChecksumIndex::Record(const std::vector<TIndexedCopy>& copies) {
    db_->StartTransaction();
    // The values go in by position, so their order must match the columns in kCreate. Replacing a
    // row also replaces its checked round.
    for (const TIndexedCopy& copy : copies)
        db_->RunStatement("insert or replace into copies values (?, ?, ?, ?, ?, ?)",
                          {copy.path, static_cast<std::int64_t>(copy.size), copy.modified,
                           copy.checksum.Text(), static_cast<std::int64_t>(copy.firstSeen),
                           copy.checked});
    db_->CommitTransaction();
}

namespace {

// Rows whose checksum is not one the index writes are passed over, as if never recorded.
std::vector<TIndexedCopy> RowsOf(TSQLiteTable& table) {
    // Columns are read by position: a query handed to this must select path, size, modified,
    // checksum, first_seen and checked in that order.
    std::vector<TIndexedCopy> rows;
    for (table.Rewind(); !table.AtEnd(); table.Advance()) {
        if (const auto checksum = TChecksum::FromText(table.ColumnText(3)))
            rows.push_back({table.ColumnText(0), static_cast<std::uint64_t>(table.ColumnInteger(1)),
                            table.ColumnInteger(2), *checksum, table.ColumnInteger(4) != 0,
                            table.ColumnInteger(5)});
    }
    return rows;
}

} // namespace

void TChecksumIndex::Checked(const std::vector<std::string>& paths, std::int64_t round) {
    db_->StartTransaction();
    // A path without a row updates nothing; no row is made for it.
    for (const std::string& path : paths)
        db_->RunStatement("update copies set checked = ? where path = ?", {round, path});
    db_->CommitTransaction();
}

std::int64_t TChecksumIndex::StartRound() {
    const auto table = db_->QueryTable("select number, open from round");
    table->Rewind();
    if (table->AtEnd()) {
        db_->RunStatement("insert into round values (1, 1, 0)");
        return 1;
    }
    if (table->ColumnInteger(1) != 0)
        return table->ColumnInteger(0);
    // The end of the last complete round is left as it is, so Round still reports it while the new
    // one is open.
    db_->RunStatement("update round set number = number + 1, open = 1");
    // The number was read before the update, hence the one added: after a closed round 3, both the
    // table and the caller get 4.
    return table->ColumnInteger(0) + 1;
}

void TChecksumIndex::EndRound(std::int64_t now) {
    // The number stays, for the next StartRound to count on from.
    db_->RunStatement("update round set open = 0, ended = ?", {now});
}

TChecksumIndex::TRoundState TChecksumIndex::Round() {
    const auto table = db_->QueryTable("select open, ended from round");
    table->Rewind();
    if (table->AtEnd())
        return {};
    return {table->ColumnInteger(0) != 0, table->ColumnInteger(1)};
}

void TChecksumIndex::Forget(const std::vector<std::string>& paths) {
    db_->StartTransaction();
    // Forgetting "a/b" deletes "a/b" and "a/b/c" but not "a/bc", because the slash is part of the
    // comparison. With substr, a % or _ in a name is an ordinary character, which it would not be
    // in a LIKE pattern.
    for (const std::string& path : paths)
        db_->RunStatement("delete from copies where path = ?1 or "
                          "substr(path, 1, length(?1) + 1) = ?1 || '/'",
                          {path});
    db_->CommitTransaction();
}

std::optional<TIndexedCopy> TChecksumIndex::Find(const std::string& path) {
    const auto table = db_->QueryTable(
        "select path, size, modified, checksum, first_seen, checked from copies where path = ?",
        {path});
    std::vector<TIndexedCopy> rows = RowsOf(*table);
    // The path is the primary key, so there is one row at most; a row whose checksum does not
    // parse also gives nothing.
    return rows.empty() ? std::nullopt : std::optional(std::move(rows.front()));
}

std::vector<TIndexedCopy> TChecksumIndex::All() {
    const auto table = db_->QueryTable(
        "select path, size, modified, checksum, first_seen, checked from copies order by path");
    return RowsOf(*table);
}

bool IsChecksumIndexName(const std::string& name) {
    return name == kChecksumIndexName || name == std::string(kChecksumIndexName) + "-journal";
}

TChecksumRecorder::TChecksumRecorder(const std::string& destination)
    : index_(TChecksumIndex::Open(destination, problem_)) {}

TChecksumRecorder::~TChecksumRecorder() = default;

// Keeps index errors away from the copy: the first one is stored as the problem and closes the
// index, and the rows still held are dropped. Later calls then return at the check for a null
// index.
template <typename F> void TChecksumRecorder::Write(F write) {
    if (!index_)
        return;
    try {
        write(*index_);
    } catch (const std::exception& error) {
        problem_ = std::string("チェックサムの索引に書き込めません: ") + error.what();
        index_.reset();
        waiting_.clear();
        durable_.clear();
    }
}

void TChecksumRecorder::PutInPlace(TIndexedCopy copy) {
    if (index_)
        waiting_.push_back(std::move(copy));
}

void TChecksumRecorder::Durable(bool last) {
    // CommitBatch calls this after its sync but before its own renames, so the rows moved here
    // belong to earlier batches, whose renames that sync covered.
    durable_.insert(durable_.end(), std::make_move_iterator(waiting_.begin()),
                    std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    // The batch size is a threshold, not a cap: 3000 rows are held back, and when 2000 more become
    // durable all 5000 are written in one transaction.
    if (durable_.empty() || (!last && durable_.size() < kRowsPerWrite))
        return;
    Write([this](TChecksumIndex& index) { index.Record(durable_); });
    durable_.clear();
}

void TChecksumRecorder::Forget(const std::vector<std::string>& paths) {
    // The same rule as the index's own Forget. A row shorter than the path already fails the first
    // comparison, so the character after the path is looked at only where the row has one.
    const auto below = [&](const TIndexedCopy& row) {
        for (const std::string& path : paths) {
            if (row.path.compare(0, path.size(), path) == 0 &&
                (row.path.size() == path.size() || row.path[path.size()] == '/'))
                return true;
        }
        return false;
    };
    // Rows not yet written must go as well, or a later Durable would record copies that have since
    // moved away.
    for (auto* rows : {&waiting_, &durable_})
        rows->erase(std::remove_if(rows->begin(), rows->end(), below), rows->end());
    Write([&](TChecksumIndex& index) { index.Forget(paths); });
}
