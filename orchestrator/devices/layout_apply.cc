/*
 * Writes one batch of layout changes into an account's tables and works out what to tell its
 * devices. apply_layout_changes takes the database lock, opens a transaction, finds the account
 * and hands the batch to an Applier, which upserts, then deletes, then reads back each id it
 * touched. The Applier gathers touched ids, applied changes and removed storage items as it goes,
 * so these are complete only once run() has succeeded. After the commit the window versions are
 * brought up to date and the layout change is announced with the lock still held; removed storage
 * items and the index reload follow once it is released.
 */
#include "orchestrator/devices/layout_apply.h"

#include <functional>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/device_events/device_events.h"
#include "contract/error/catalogue_gen.h"
#include "contract/storage/storage_records.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/devices/layout_queries.h"
#include "orchestrator/devices/window_merge.h"
#include "orchestrator/storage/broadcast.h"
#include "orchestrator/storage/snapshots.h"
#include "platform/sql/statement.h"

namespace qv::devices {

namespace {

using layout::LayoutChanges;
using orch::IdSet;

// One id set for each record table. The Applier keeps two of these: the ids the batch asks to
// delete, and the ids it must answer for.
struct IdSets {
  IdSet workspaces, desktops, windows, shortcuts, wallpapers;
};

IdSet set_of(const std::vector<std::string>& ids) { return IdSet(ids.begin(), ids.end()); }

template <class T>
void add_ids(IdSet& set, const std::vector<T>& records) {
  for (const T& r : records) set.insert(r.id);
}

// The delete statements take the record id as ?1 and the account as ?2, the order delete_one binds
// them in. The account is reached through the row's desktop and that desktop's workspace, so both
// parent rows must still be there: once the desktop is gone, EXISTS finds nothing and the child
// row no longer matches.
constexpr std::string_view kDeleteShortcut =
    "DELETE FROM desktop_shortcuts WHERE id=?1 AND EXISTS(SELECT 1 FROM desktops d JOIN workspaces w ON "
    "w.id=d.workspace_id WHERE d.id=desktop_shortcuts.desktop_id AND w.account_id=?2)";
constexpr std::string_view kDeleteWallpaper =
    "DELETE FROM desktop_wallpapers WHERE id=?1 AND EXISTS(SELECT 1 FROM desktops d JOIN workspaces w ON "
    "w.id=d.workspace_id WHERE d.id=desktop_wallpapers.desktop_id AND w.account_id=?2)";
constexpr std::string_view kDeleteWindow =
    "DELETE FROM windows WHERE id=?1 AND EXISTS(SELECT 1 FROM desktops d JOIN workspaces w ON "
    "w.id=d.workspace_id WHERE d.id=windows.desktop_id AND w.account_id=?2)";
// Reaches the account through the workspace row, so a desktop has to be deleted before its
// workspace.
constexpr std::string_view kDeleteDesktop =
    "DELETE FROM desktops WHERE id=?1 AND EXISTS(SELECT 1 FROM workspaces WHERE id=desktops.workspace_id AND "
    "account_id=?2)";

// Applies one batch for one account on a connection whose transaction the caller has begun and
// commits. The order of calls is run(), canonical(), then, after the commit, note_answer(). It
// holds references to the connection and the window versions and a view of the device id, so it
// must not outlive them.
class Applier {
 public:
  Applier(sql::Connection& db, std::string account, std::optional<std::string_view> device, WindowVersions& versions)
      : db_(db), account_(std::move(account)), device_(device), versions_(versions) {}

  // A delete wins over an upsert of the same id, because the deleted sets are filled before the
  // first upsert and each upsert loop skips the ids in them. A batch with "d1" in both desktops
  // and deleted_desktops therefore only deletes it.
  Result<void, CoreError> run(const LayoutChanges& in) {
    deleted_.workspaces = set_of(in.deleted_workspaces);
    deleted_.desktops = set_of(in.deleted_desktops);
    deleted_.windows = set_of(in.deleted_windows);
    deleted_.shortcuts = set_of(in.deleted_desktop_shortcuts);
    deleted_.wallpapers = set_of(in.deleted_desktop_wallpapers);
    // Ids to delete are touched from the start, so a delete that has no effect, such as that of
    // the last workspace, is still answered by canonical().
    touched_ = deleted_;
    // Sent records count as touched even when their upsert is skipped later; the sender then
    // learns what is stored in place of what it sent.
    add_ids(touched_.workspaces, in.workspaces);
    add_ids(touched_.desktops, in.desktops);
    add_ids(touched_.windows, in.windows);
    add_ids(touched_.shortcuts, in.desktop_shortcuts);
    add_ids(touched_.wallpapers, in.desktop_wallpapers);

    // Parents are written before children. A desktop is accepted only if its workspace is already
    // in the account, and the other records only if their desktop is, so one batch can create a
    // workspace, a desktop on it and a window on that desktop.
    QV_TRY(upsert_workspaces(in));
    QV_TRY(upsert_desktops(in));
    QV_TRY(upsert_shortcuts(in));
    QV_TRY(upsert_wallpapers(in));
    QV_TRY(upsert_windows(in));
    // Listed children are deleted while their desktops still exist, as the statements need. The
    // cascades below then find only what is left, so a child that is both listed and on a deleted
    // desktop is reported once.
    QV_TRY(delete_listed(in.deleted_desktop_shortcuts, kDeleteShortcut, applied_.deleted_desktop_shortcuts));
    QV_TRY(delete_listed(in.deleted_desktop_wallpapers, kDeleteWallpaper, applied_.deleted_desktop_wallpapers));
    QV_TRY(delete_listed(in.deleted_windows, kDeleteWindow, applied_.deleted_windows));
    for (const std::string& id : in.deleted_desktops) QV_TRY(delete_desktop(id));
    // Workspaces are deleted after the upserts, so new ones already count: an account with only w1
    // can add w2 and delete w1 in one batch, since the count is 2 by then.
    for (const std::string& id : in.deleted_workspaces) QV_TRY(delete_workspace(id));
    return Ok();
  }

  // Must follow run() within the same transaction: it reads the rows as the batch left them, and
  // the cascades have added their ids to touched_ by then. Each touched id ends up either among
  // the records or among the deleted ids of its kind.
  Result<LayoutChanges, CoreError> canonical() {
    LayoutChanges out;
    QV_TRY(collect(touched_.workspaces, "workspaces", out.workspaces, out.deleted_workspaces));
    QV_TRY(collect(touched_.desktops, "desktops", out.desktops, out.deleted_desktops));
    QV_TRY(collect(touched_.windows, "windows", out.windows, out.deleted_windows));
    QV_TRY(collect(touched_.shortcuts, "desktop_shortcuts", out.desktop_shortcuts, out.deleted_desktop_shortcuts));
    QV_TRY(collect(touched_.wallpapers, "desktop_wallpapers", out.desktop_wallpapers, out.deleted_desktop_wallpapers));
    return out;
  }

  // Both accessors hand out a mutable reference so that the caller can move the contents out,
  // after which the Applier's own copy is no longer usable.
  LayoutChanges& applied() { return applied_; }
  std::vector<storage::RemovedStorageItem>& removed() { return removed_; }

 private:
  // Steps 3 to 6 of one upsert: the record's text, the stored text, the statement.
  template <class T>
  Result<void, CoreError> upsert(const T& record, std::string_view stored_sql, std::string_view upsert_sql,
                                 const std::function<std::vector<sql::Param>(const std::string& data)>& params,
                                 std::vector<T>& applied_list) {
    // The text made here is both compared with the stored text and written, so the comparison is
    // byte for byte in the form the table holds.
    const std::string data = codec::to_text(record);
    auto stored = sql::query_optional(db_, stored_sql, {record.id, account_}, sql::read_text0);
    // The outer result tells whether the query worked; the optional inside it tells whether this
    // account has such a row.
    if (!stored) return Err(layout_change_db_error(stored.error()));
    // An unchanged record is neither written nor added to the applied list, so a batch that only
    // repeats what is stored causes no announcement to the account.
    if (*stored && **stored == data) return Ok();
    std::vector<sql::Param> values = params(data);
    auto changed = sql::execute(db_, upsert_sql, sql::Params(values));
    if (!changed) return Err(layout_change_db_error(changed.error()));
    // Zero changed rows means that the id exists but the statement's WHERE refused the update,
    // because the row belongs to another account. The record is then left out of the applied list,
    // without an error.
    if (*changed > 0) applied_list.push_back(record);
    return Ok();
  }

  // The statement must take the id as ?1 and the account as ?2 and yield one boolean row, as a
  // SELECT EXISTS does.
  Result<bool, CoreError> exists(std::string_view sql, std::string_view id) {
    auto r = sql::query_row(db_, sql, {id, account_}, sql::read_bool0);
    if (!r) return Err(layout_change_db_error(r.error()));
    return *r;
  }

  Result<void, CoreError> upsert_workspaces(const LayoutChanges& in) {
    for (const layout::Workspace& w : in.workspaces) {
      if (deleted_.workspaces.count(w.id)) continue;
      // An id that legacy_workspace_owners lists for a different account is not taken over, even
      // when no workspace row with that id exists and the insert would succeed.
      QV_TRY_ASSIGN(bool claimed,
                    exists("SELECT EXISTS(SELECT 1 FROM legacy_workspace_owners WHERE workspace_id=?1 AND "
                           "account_id<>?2)",
                           w.id));
      if (claimed) continue;
      // On a conflict the row is updated only if it is already this account's, and account_id is
      // not among the updated columns, so an upsert cannot move a workspace between accounts.
      QV_TRY(upsert(w, "SELECT data FROM workspaces WHERE id=?1 AND account_id=?2",
                    "INSERT INTO workspaces(id,account_id,data,created_at) VALUES(?1,?2,?3,?4) ON CONFLICT(id) DO "
                    "UPDATE SET data=excluded.data,created_at=excluded.created_at WHERE "
                    "workspaces.account_id=excluded.account_id",
                    [&](const std::string& data) {
                      return std::vector<sql::Param>{w.id, account_, data, w.created_at};
                    },
                    applied_.workspaces));
    }
    return Ok();
  }

  Result<void, CoreError> upsert_desktops(const LayoutChanges& in) {
    for (const layout::Desktop& d : in.desktops) {
      if (deleted_.desktops.count(d.id)) continue;
      // Checks the workspace the record names, while the WHERE of the upsert checks the workspace
      // the stored row is in now. Both are needed: if account A sends desktop d1 with its own
      // workspace but d1 is stored under account B, this check passes and the statement then
      // changes zero rows.
      QV_TRY_ASSIGN(bool owned, exists("SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?1 AND account_id=?2)",
                                       d.workspace_id));
      if (!owned) continue;
      QV_TRY(upsert(d,
                    "SELECT d.data FROM desktops d JOIN workspaces w ON w.id=d.workspace_id WHERE d.id=?1 AND "
                    "w.account_id=?2",
                    "INSERT INTO desktops(id,workspace_id,data,created_at) VALUES(?1,?2,?3,?4) ON CONFLICT(id) DO "
                    "UPDATE SET workspace_id=excluded.workspace_id,data=excluded.data,created_at=excluded.created_at "
                    "WHERE EXISTS(SELECT 1 FROM workspaces WHERE id=desktops.workspace_id AND account_id=?5)",
                    [&](const std::string& data) {
                      return std::vector<sql::Param>{d.id, d.workspace_id, data, d.created_at, account_};
                    },
                    applied_.desktops));
    }
    return Ok();
  }

  Result<void, CoreError> upsert_shortcuts(const LayoutChanges& in) {
    for (const layout::RawDesktopShortcut& s : in.desktop_shortcuts) {
      if (deleted_.shortcuts.count(s.id)) continue;
      // The new desktop is checked here and the stored row's present desktop in the upsert's
      // WHERE, so a shortcut can move between desktops of the account but not into or out of it.
      QV_TRY_ASSIGN(bool owned, desktop_in_account(db_, s.desktop_id, account_));
      if (!owned) continue;
      QV_TRY(upsert(s,
                    "SELECT s.data FROM desktop_shortcuts s JOIN desktops d ON d.id=s.desktop_id JOIN workspaces w "
                    "ON w.id=d.workspace_id WHERE s.id=?1 AND w.account_id=?2",
                    "INSERT INTO desktop_shortcuts(id,desktop_id,app_id,data,created_at) VALUES(?1,?2,?3,?4,?5) ON "
                    "CONFLICT(id) DO UPDATE SET desktop_id=excluded.desktop_id,app_id=excluded.app_id,data=excluded."
                    "data,created_at=excluded.created_at WHERE EXISTS(SELECT 1 FROM desktops d JOIN workspaces w ON "
                    "w.id=d.workspace_id WHERE d.id=desktop_shortcuts.desktop_id AND w.account_id=?6)",
                    [&](const std::string& data) {
                      return std::vector<sql::Param>{s.id, s.desktop_id, s.app_id, data, s.created_at, account_};
                    },
                    applied_.desktop_shortcuts));
    }
    return Ok();
  }

  Result<void, CoreError> upsert_wallpapers(const LayoutChanges& in) {
    for (const layout::RawDesktopWallpaper& p : in.desktop_wallpapers) {
      if (deleted_.wallpapers.count(p.id)) continue;
      QV_TRY_ASSIGN(bool owned, desktop_in_account(db_, p.desktop_id, account_));
      if (!owned) continue;
      // A wallpaper whose asset the account cannot use is skipped like one on a foreign desktop,
      // and the rest of the batch goes on. Only a failed lookup ends the batch.
      QV_TRY_ASSIGN(bool usable, wallpaper_asset_usable(db_, account_, p.asset));
      if (!usable) continue;
      QV_TRY(upsert(p,
                    "SELECT p.data FROM desktop_wallpapers p JOIN desktops d ON d.id=p.desktop_id JOIN workspaces w "
                    "ON w.id=d.workspace_id WHERE p.id=?1 AND w.account_id=?2",
                    "INSERT INTO desktop_wallpapers(id,desktop_id,data,updated_at) VALUES(?1,?2,?3,?4) ON "
                    "CONFLICT(id) DO UPDATE SET desktop_id=excluded.desktop_id,data=excluded.data,updated_at="
                    "excluded.updated_at WHERE EXISTS(SELECT 1 FROM desktops d JOIN workspaces w ON "
                    "w.id=d.workspace_id WHERE d.id=desktop_wallpapers.desktop_id AND w.account_id=?5)",
                    [&](const std::string& data) {
                      return std::vector<sql::Param>{p.id, p.desktop_id, data, p.updated_at, account_};
                    },
                    applied_.desktop_wallpapers));
    }
    return Ok();
  }

  Result<void, CoreError> upsert_windows(const LayoutChanges& in) {
    for (const layout::AppWindow& v : in.windows) {
      if (deleted_.windows.count(v.id)) continue;
      QV_TRY_ASSIGN(bool owned,
                    exists("SELECT EXISTS(SELECT 1 FROM desktops d JOIN workspaces w ON w.id=d.workspace_id WHERE "
                           "d.id=?1 AND w.account_id=?2)",
                           v.desktop_id));
      if (!owned) continue;
      // What is compared, written and listed as applied from here on is the merged record, not the
      // one that was sent, so other devices are told what is really stored. A window sent twice in
      // one batch is merged the second time with the result of the first.
      QV_TRY_ASSIGN(layout::AppWindow record, merged_window(v));
      QV_TRY(upsert(record,
                    "SELECT v.data FROM windows v JOIN desktops d ON d.id=v.desktop_id JOIN workspaces w ON "
                    "w.id=d.workspace_id WHERE v.id=?1 AND w.account_id=?2",
                    "INSERT INTO windows(id,desktop_id,app_id,data,created_at) VALUES(?1,?2,?3,?4,?5) ON "
                    "CONFLICT(id) DO UPDATE SET desktop_id=excluded.desktop_id,app_id=excluded.app_id,data=excluded."
                    "data,created_at=excluded.created_at WHERE EXISTS(SELECT 1 FROM desktops d JOIN workspaces w ON "
                    "w.id=d.workspace_id WHERE d.id=windows.desktop_id AND w.account_id=?6)",
                    [&](const std::string& data) {
                      return std::vector<sql::Param>{record.id, record.desktop_id, record.app_id, data,
                                                     record.created_at, account_};
                    },
                    applied_.windows));
    }
    return Ok();
  }

  // The window as it is to be stored: merged with the stored record part by part (window_merge.h).
  Result<layout::AppWindow, CoreError> merged_window(const layout::AppWindow& v) {
    auto stored = sql::query_optional(db_,
                                      "SELECT v.data FROM windows v JOIN desktops d ON d.id=v.desktop_id JOIN "
                                      "workspaces w ON w.id=d.workspace_id WHERE v.id=?1 AND w.account_id=?2",
                                      {v.id, account_}, sql::read_text0);
    if (!stored) return Err(layout_change_db_error(stored.error()));
    // No row for this account, so there is nothing to merge with. The id may still be stored under
    // another account; the upsert's WHERE deals with that.
    if (!*stored) return v;
    auto current = codec::from_text<layout::AppWindow>(**stored);
    if (!current) return v;  // an unreadable stored record is replaced, as before
    // The stored window is noted before the versions the device has seen are asked for below, so
    // the merge is decided with the present record already taken into account.
    note_stored_window(versions_, *current);
    // Equal records need no merge. The upsert still compares the texts, so a row whose text
    // differs only in form is written again.
    if (*current == v) return v;
    return merge_window_change(v, *current, window_versions_seen_by(versions_, device_, v.id));
  }

 public:
  // After the canonical set: every window it holds is the newest version, and the sending device has
  // been answered with it.
  void note_answer(const LayoutChanges& canonical) {
    // The caller runs this only after the commit, so a batch that fails to commit is not noted as
    // answered. Without a device the stored versions are noted all the same, but no one is marked
    // as having received them.
    for (const layout::AppWindow& w : canonical.windows) {
      note_stored_window(versions_, w);
      if (device_) note_window_answered(versions_, *device_, w.id);
    }
    for (const std::string& id : canonical.deleted_windows) forget_window(versions_, id);
  }

 private:

  // False covers both an unknown id and a row of another account; neither is an error, so a batch
  // may name records that are already gone.
  Result<bool, CoreError> delete_one(std::string_view sql, std::string_view id) {
    auto n = sql::execute(db_, sql, {id, account_});
    if (!n) return Err(layout_change_db_error(n.error()));
    return *n > 0;
  }

  // An id listed twice is reported once, because the second delete finds no row.
  Result<void, CoreError> delete_listed(const std::vector<std::string>& ids, std::string_view sql,
                                        std::vector<std::string>& applied_list) {
    for (const std::string& id : ids) {
      QV_TRY_ASSIGN(bool gone, delete_one(sql, id));
      if (gone) applied_list.push_back(id);
    }
    return Ok();
  }

  // Lists the ids first and deletes them one by one, since each id has to be answered and
  // reported, which a single DELETE by desktop would not give. The table and the delete statement
  // must belong to the same kind of record.
  Result<void, CoreError> delete_children(std::string_view desktop_id, std::string_view table, std::string_view sql,
                                          IdSet& touched, std::vector<std::string>& applied_list) {
    QV_TRY_ASSIGN(auto ids, list_layout_children(db_, table, "desktop_id", desktop_id, account_));
    for (const std::string& id : ids) {
      touched.insert(id);
      QV_TRY_ASSIGN(bool gone, delete_one(sql, id));
      if (gone) applied_list.push_back(id);
    }
    return Ok();
  }

  // Must run while the desktop row still exists, because the three delete statements find the
  // account through it. The desktop itself is left for the caller to delete.
  Result<void, CoreError> empty_desktop(std::string_view desktop_id) {
    QV_TRY(delete_children(desktop_id, "desktop_shortcuts", kDeleteShortcut, touched_.shortcuts,
                           applied_.deleted_desktop_shortcuts));
    QV_TRY(delete_children(desktop_id, "desktop_wallpapers", kDeleteWallpaper, touched_.wallpapers,
                           applied_.deleted_desktop_wallpapers));
    return delete_children(desktop_id, "windows", kDeleteWindow, touched_.windows, applied_.deleted_windows);
  }

  Result<void, CoreError> delete_desktop(const std::string& id) {
    // Asked before the delete, since afterwards the row that shows the ownership is gone.
    QV_TRY_ASSIGN(bool owned, desktop_in_account(db_, id, account_));
    QV_TRY(empty_desktop(id));
    QV_TRY(delete_one(kDeleteDesktop, id));
    if (owned) applied_.deleted_desktops.push_back(id);
    return Ok();
  }

  Result<void, CoreError> delete_workspace(const std::string& id) {
    // Counted anew for each id, so a batch cannot delete every workspace by listing them all: with
    // two, the first sees a count of 2 and goes, the second sees 1 and stays.
    auto count = sql::query_row(db_, "SELECT count(*) FROM workspaces WHERE account_id=?1", {account_}, sql::read_i64_0);
    if (!count) return Err(layout_change_db_error(count.error()));
    QV_TRY_ASSIGN(bool owned, workspace_in_account(db_, id, account_));
    // Nothing is deleted or reported as applied here. The ids of all that is in the workspace are
    // only marked as touched, which makes canonical() send the records back to a device that may
    // have dropped them already. The workspace's own id is touched since run().
    if (*count < 2 && owned) {
      // The account's last workspace stays; the canonical set hands back everything in it.
      QV_TRY_ASSIGN(auto desktops, list_layout_children(db_, "desktops", "workspace_id", id, account_));
      for (const std::string& d : desktops) {
        touched_.desktops.insert(d);
        QV_TRY_ASSIGN(auto shortcuts, list_layout_children(db_, "desktop_shortcuts", "desktop_id", d, account_));
        touched_.shortcuts.insert(shortcuts.begin(), shortcuts.end());
        QV_TRY_ASSIGN(auto wallpapers, list_layout_children(db_, "desktop_wallpapers", "desktop_id", d, account_));
        touched_.wallpapers.insert(wallpapers.begin(), wallpapers.end());
        QV_TRY_ASSIGN(auto windows, list_layout_children(db_, "windows", "desktop_id", d, account_));
        touched_.windows.insert(windows.begin(), windows.end());
      }
      return Ok();
    }
    if (!owned) return Ok();
    // A failure here ends the whole batch before the commit, so the workspace is not deleted while
    // some of its storage items could not be removed.
    auto removed = storage::remove_workspace_storage_items(db_, account_, id);
    if (!removed) {
      const storage::RemoveFailure& f = removed.error();
      if (f.unsupported) return Err(workspace_storage_cleanup_error(f.unsupported->key, f.unsupported->kind, std::nullopt));
      return Err(workspace_storage_cleanup_error(std::nullopt, std::nullopt,
                                                 f.database ? std::optional<std::string>(f.database->text)
                                                            : std::optional<std::string>(std::string())));
    }
    // Only collected at this point, because the transaction can still fail; the announcements go
    // out after the commit.
    for (auto& item : *removed) removed_.push_back(std::move(item));
    QV_TRY_ASSIGN(auto desktops, list_layout_children(db_, "desktops", "workspace_id", id, account_));
    for (const std::string& d : desktops) QV_TRY(empty_desktop(d));
    // The desktops go before the workspace row, through which their delete statement finds the
    // account. They were not necessarily in the batch, so they are marked as touched here.
    for (const std::string& d : desktops) {
      touched_.desktops.insert(d);
      QV_TRY_ASSIGN(bool gone, delete_one(kDeleteDesktop, d));
      if (gone) applied_.deleted_desktops.push_back(d);
    }
    QV_TRY(delete_one("DELETE FROM workspaces WHERE id=?1 AND account_id=?2", id));
    // If this row stayed, the id would remain claimed, and upsert_workspaces would skip it for
    // other accounts.
    QV_TRY(delete_one("DELETE FROM legacy_workspace_owners WHERE workspace_id=?1 AND account_id=?2", id));
    applied_.deleted_workspaces.push_back(id);
    return Ok();
  }

  template <class T>
  Result<void, CoreError> collect(const IdSet& ids, std::string_view table, std::vector<T>& records,
                                  std::vector<std::string>& deleted) {
    // An id without a stored record for this account counts as deleted, whether it was just
    // deleted or was never there. T and the table must name the same kind of record, as std::get
    // takes out exactly that type.
    for (const std::string& id : ids) {
      QV_TRY_ASSIGN(auto record, read_stored_layout_record(db_, table, id, account_));
      if (record) records.push_back(std::get<T>(std::move(*record)));
      else deleted.push_back(id);
    }
    return Ok();
  }

  sql::Connection& db_;
  std::string account_;
  std::optional<std::string_view> device_;
  WindowVersions& versions_;
  // Filled at the start of run() and not changed afterwards.
  IdSets deleted_;
  // Starts with the ids the batch names and grows with the cascades and with the contents of a
  // last workspace that is kept.
  IdSets touched_;
  // Holds only what changed a row; this becomes the set that is announced to the account.
  LayoutChanges applied_;
  std::vector<storage::RemovedStorageItem> removed_;
};

void announce_removed_item(orch::OrchestratorState& state, std::string_view account_id,
                           const storage::RemovedStorageItem& item) {
  // Any kind other than "md" is announced as JSON.
  const storage::StorageKind kind = item.kind == "md" ? storage::StorageKind::Md : storage::StorageKind::Json;
  events::DeviceEvent ev;
  // An item without an entry id is announced as an app value, one with an entry id as a change of
  // a storage entry.
  if (!item.entry_id)
    ev = events::AppValueChanged{item.app_id, item.bucket_id, storage::AppValueMeta{item.key, kind, std::nullopt}};
  else
    ev = events::StorageChangedEvent{
        item.app_id, storage::StorageChanged{item.bucket_id, {*item.entry_id, item.key, kind, std::nullopt, false}}};
  storage::broadcast_account_event(state, account_id, events::device_event_value(ev));
}

void announce_layout_changes(orch::OrchestratorState& state, std::string_view account_id,
                             std::optional<std::string_view> device_id, const AppliedLayoutChanges& done,
                             LayoutAnnouncement announcement) {
  // The sender's answer needs both the request for it and a device to send it to.
  const bool echo = announcement == LayoutAnnouncement::WithSendersAnswer && device_id;
  if (done.applied.empty() && !echo) return;
  orch::DeviceEventEnvelope envelope{json::Value(), std::string(account_id), std::nullopt};
  // If nothing changed but an answer is due, the event keeps its empty initial value and the
  // envelope carries only the echo.
  if (!done.applied.empty()) envelope.event = events::device_event_value(events::LayoutChanged{done.applied});
  if (echo) {
    envelope.echo_device = std::string(*device_id);
    envelope.echo_event = events::device_event_value(events::LayoutChanged{done.canonical});
  }
  state.events.send(std::move(envelope));
}

}  // namespace

// The kind error needs both key and kind; with only one of them the result is the database error,
// with an empty text if none was given.
CoreError workspace_storage_cleanup_error(const std::optional<std::string>& key, const std::optional<std::string>& kind,
                                          const std::optional<std::string>& database_text) {
  if (key && kind) return err_storage_values_kind_unknown(*key, *kind);
  return err_storage_workspace_delete_database_failed(database_text.value_or(std::string()));
}

Result<AppliedLayoutChanges, CoreError> apply_layout_changes(orch::OrchestratorState& state,
                                                             std::optional<std::string_view> device_id,
                                                             LayoutChanges changes, LayoutAnnouncement announcement) {
  AppliedLayoutChanges out;
  std::string account;
  std::vector<storage::RemovedStorageItem> removed;
  {
    // The transaction is declared after the lock and in the same block, so it is destroyed first
    // and its end is still covered by the lock.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return Err(layout_change_db_error(tx.error()));
    if (device_id) {
      auto row = sql::query_optional(*db, "SELECT account_id FROM devices WHERE id=?1 AND revoked_at IS NULL",
                                     {*device_id}, sql::read_opt_text0);
      if (!row) return Err(layout_change_db_error(row.error()));
      // The outer optional is empty when no unrevoked device has this id, the inner one when its
      // account_id is NULL. Both count as device not found.
      if (!*row || !**row) return Err(err_server_layout_change_device_not_found());
      account = ***row;
    } else {
      auto row = sql::query_row(*db, "SELECT account_id FROM mcp_principal WHERE id=1", {}, sql::read_text0);
      if (!row) return Err(layout_change_db_error(row.error()));
      account = std::move(*row);
    }
    Applier applier(*db, account, device_id, window_versions(state));
    QV_TRY(applier.run(changes));
    // Done in the same transaction, so a batch that fails leaves the device's activity time as it
    // was.
    if (device_id) {
      auto touched = sql::execute(*db, "UPDATE devices SET last_active_at=?2 WHERE id=?1 AND revoked_at IS NULL",
                                  {*device_id, orch::now_rfc3339()});
      if (!touched) return Err(layout_change_db_error(touched.error()));
    }
    QV_TRY_ASSIGN(out.canonical, applier.canonical());
    out.applied = std::move(applier.applied());
    layout::sort_layout_changes(out.canonical);
    layout::sort_layout_changes(out.applied);
    if (auto committed = tx->commit(); !committed) return Err(layout_change_db_error(committed.error()));
    applier.note_answer(out.canonical);
    // The Applier ends with this block, so the items have to be moved out for the loop below.
    removed = std::move(applier.removed());
    // Announced before the database lock goes, so that every device's stream has the announcements in
    // the order the sets were applied.
    announce_layout_changes(state, account, device_id, out, announcement);
  }
  for (const storage::RemovedStorageItem& item : removed) announce_removed_item(state, account, item);
  QV_TRY(orch::refresh_device_workspace_index(state));
  return out;
}

}  // namespace qv::devices
