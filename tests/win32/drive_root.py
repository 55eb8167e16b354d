"""A drive's root backed up with tovanel-run.exe under Wine: a folder given a drive letter holds
the recycle bin and the volume's records as a real drive's root does; the run copies the user's
files, leaves the system's folders out, names no failure and counts them in its log."""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile


def windows_path(unix):
    """The path as Wine's Z: drive shows it."""
    return "Z:" + unix.replace("/", "\\")


def main(build):
    prefix = os.path.join(build, "wineprefix")
    wine_test = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "wine-test")
    work = tempfile.mkdtemp(prefix="tovanel-drive-")
    letter = None
    try:
        drive = os.path.join(work, "drive")
        for folder in ("$RECYCLE.BIN/S-1-5-21", "System Volume Information", "写真"):
            os.makedirs(os.path.join(drive, folder))
        with open(os.path.join(drive, "$RECYCLE.BIN/S-1-5-21/$IABC.txt"), "w") as deleted:
            deleted.write("deleted")
        with open(os.path.join(drive, "写真/旅行.jpg"), "w") as photo:
            photo.write("photo")
        backup = os.path.join(work, "backup")
        os.makedirs(backup)
        # The wine-test script makes the prefix on first use; a letter is free where no link is.
        subprocess.run([wine_test, os.path.join(build, "bin", "tovanel-run.exe"), "--help"],
                       check=True, capture_output=True)
        devices = os.path.join(prefix, "dosdevices")
        letter = next(f"{c}:" for c in "tuvwxy" if not os.path.lexists(os.path.join(devices, f"{c}:")))
        os.symlink(drive, os.path.join(devices, letter))
        database = os.path.join(work, "kwbackup.db")
        with sqlite3.connect(database) as db:
            db.execute("create table m_bkup (target_folder Text, bkup_folder Text)")
            db.execute("create table m_log (target_folder Text,bkup_folder Text,bkup_date Datetime)")
            db.execute("create table m_schedule (bk_type Int,bk_week Text,bk_month Text,bk_time Time)")
            db.execute("insert into m_bkup values (?, ?)",
                       ((letter + "\\").encode("cp932"), windows_path(backup).encode("cp932")))
        run = subprocess.run([wine_test, os.path.join(build, "bin", "tovanel-run.exe"),
                              "--database", windows_path(database)], capture_output=True)
        output = run.stdout.decode("utf-8", "replace") + run.stderr.decode("utf-8", "replace")
        problems = []
        if run.returncode != 0:
            problems.append(f"status {run.returncode}")
        if not os.path.isfile(os.path.join(backup, "写真", "旅行.jpg")):
            problems.append("the user's file was not copied")
        for system in ("$RECYCLE.BIN", "System Volume Information"):
            if os.path.exists(os.path.join(backup, system)):
                problems.append(f"{system} was copied")
        logs = os.path.join(work, "log")
        log = "".join(open(os.path.join(logs, name), encoding="utf-8-sig").read()
                      for name in os.listdir(logs)) if os.path.isdir(logs) else ""
        if "ドライブのシステムのフォルダーとして除外した項目 2 件" not in log:
            problems.append("the log does not count the system's folders")
        if problems:
            print(output, log, sep="\n")
            print("FAILED:", ", ".join(problems))
            return 1
        print(output)
        return 0
    finally:
        if letter:
            os.unlink(os.path.join(prefix, "dosdevices", letter))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
