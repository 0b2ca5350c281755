#!/usr/bin/env python3
"""Storage writes with Python's sqlite3 module: the same statements, pragmas and values as the
server's write path (canonical JSON, SHA-256 revision, one transaction per write).

usage: bench_storage.py <database file> <values file> <synchronous>
Prints the elapsed seconds of the writes."""
import hashlib
import json
import sqlite3
import sys
import time


def main():
    path, values_path, synchronous = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(values_path, encoding="utf-8") as f:
        work = json.load(f)
    account, app, bucket, values = work["account"], work["app"], work["bucket"], work["values"]
    db = sqlite3.connect(path, isolation_level=None, check_same_thread=False)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA foreign_keys=ON")
    db.execute("PRAGMA synchronous=" + synchronous)
    db.execute("CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, display_name TEXT NOT NULL, created_at TEXT NOT NULL)")
    db.execute("CREATE TABLE IF NOT EXISTS app_storage_buckets (id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id), app_id TEXT NOT NULL, UNIQUE(account_id, app_id))")
    db.execute("CREATE TABLE IF NOT EXISTS app_storage_items (bucket_id TEXT NOT NULL REFERENCES app_storage_buckets(id) ON DELETE CASCADE, key TEXT NOT NULL, kind TEXT NOT NULL, content TEXT NOT NULL, revision TEXT NOT NULL, updated_at TEXT NOT NULL, workspace_id TEXT, PRIMARY KEY(bucket_id, key))")
    db.execute("INSERT OR IGNORE INTO accounts VALUES(?,?,?)", (account, "bench", "t"))
    revisions = {}
    start = time.perf_counter()
    for i, value in enumerate(values):
        key = "k/%d" % (i % (len(values) // 2))
        expected = revisions.get(key)
        db.execute("BEGIN DEFERRED")
        row = db.execute("SELECT kind,content,revision FROM app_storage_items WHERE bucket_id=?1 AND key=?2", (bucket, key)).fetchone()
        if row is not None:
            json.loads(row[1])
        current = row[2] if row else None
        if current != expected:
            db.execute("ROLLBACK")
            raise SystemExit("conflict at %d" % i)
        canonical = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
        revision = hashlib.sha256(canonical.encode("utf-8")).hexdigest()
        content = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
        now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        db.execute("INSERT INTO app_storage_buckets(id,account_id,app_id) VALUES(?1,?2,?3) ON CONFLICT DO NOTHING", (bucket, account, app))
        db.execute("INSERT INTO app_storage_items(bucket_id,key,kind,content,revision,updated_at,workspace_id) VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(bucket_id,key) DO UPDATE SET kind=excluded.kind,content=excluded.content,revision=excluded.revision,updated_at=excluded.updated_at,workspace_id=excluded.workspace_id",
                   (bucket, key, "json", content, revision, now, None))
        db.execute("COMMIT")
        revisions[key] = revision
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
