"""tovanel-run on the installation's database, with no display, and the run a start catches up
after its scheduled minute passed."""

import os
import subprocess
import time

import accessibility as a11y
import journeys
from journeys import FINISHED_TEXT, HISTORY_DATE, journey, make_tree, read_tree
from program_life import RUN_WAIT, make_wide_tree
import xlib
from tovanel import INDICATOR_TITLE, UI_WAIT
from waiting import wait_until

CATCH_UP_ITEM = "予定を逃したら後で実行"
STARTED_TEXT = "バックアップを開始しました"
BUSY_MESSAGE = ("ほかのプログラム (tovanel-run) がこのデータベースのバックアップを実行中のため、"
                "実行しませんでした")
BUSY_LINE = ("Tovanel か別の tovanel-run がこのデータベースのバックアップを実行中のため、"
             "実行しませんでした: {db}")
QUIET_WAIT = 8  # seconds in which a start that catches nothing up must start no run


class ConsoleRun(journeys.JourneyCase):
    """tovanel-run, and catching up a missed scheduled run."""

    @property
    def display(self):
        return journeys.context.desktop.env["DISPLAY"]

    def run_console(self, *arguments):
        """tovanel-run of the installation, as a timer starts it: no display, no session."""
        env = {k: v for k, v in self.app.env.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        return subprocess.run([self.app.console_executable, *arguments], cwd=self.work, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_WAIT)

    def catch_up_database(self, on):
        """Tables, one pair, a daily schedule two minutes ago and a run recorded the day
        before: the scheduled minute passed with no run since."""
        source, destination = self.folder("資料"), self.folder("控え")
        make_tree(source)
        self.db.create_tables()
        self.db.add_pair(source, destination)
        scheduled = time.localtime(time.time() - 120)
        self.db.replace_schedule(0, "", "", f"{scheduled.tm_hour}:{scheduled.tm_min:02d}:00")
        yesterday = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - 86400))
        self.db.execute(("create table m_catchup (catch_up INTEGER, last_run TEXT)", ()),
                        ("insert into m_catchup values (?, ?)", (1 if on else 0, yesterday)))
        return source, destination

    @journey
    def test_20_tovanel_run_without_a_display_copies_and_records(self):
        source, destination = self.folder("写真"), self.folder("保存先")
        tree = make_tree(source)
        unplugged = os.path.join(self.work, "外付け")
        self.db.create_tables()
        self.db.add_pair(source, destination)

        result = self.run_console()
        self.assertEqual(result.returncode, 0, result.stdout.decode())
        self.assertEqual(result.stdout.decode("utf-8").splitlines(), [
            f"コピー元: {source} / コピー先: {destination}: コピーしたファイル 5 件、"
            "コピーできなかった項目 0 件",
            FINISHED_TEXT])
        self.assertEqual(read_tree(os.path.join(destination, "写真")), tree)
        rows = self.db.rows("m_log")
        self.assertEqual([(s, d) for s, d, _ in rows], [(source, destination)])
        self.assertRegex(rows[0][2], HISTORY_DATE)
        self.assertEqual(len(os.listdir(os.path.join(self.app.install_dir, "log"))), 1)

        # A pair whose drive is not plugged in: said, and the status tells a script.
        self.db.add_pair(source, unplugged)
        result = self.run_console("--database", self.db.path)
        lines = result.stdout.decode("utf-8").splitlines()
        self.assertEqual(result.returncode, 1, lines)
        self.assertIn(f"コピー元: {source} / コピー先: {unplugged}: "
                      "コピー先のフォルダが見つからないため実行しませんでした", lines)
        self.assertEqual(len(self.db.rows("m_log")), 2)

    @journey
    def test_31_a_lock_file_and_node_modules_excluded_are_neither_copied_nor_failures(self):
        source, destination = self.folder("プロジェクト"), self.folder("保存先")
        files = {"報告書.docx": "report", "~$報告書.docx": "lock", ".~lock.売上.ods#": "lock",
                 "web/index.html": "page", "web/node_modules/lib/a.js": "a",
                 "web/node_modules/lib/b.js": "b"}
        for name, content in files.items():
            os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
            with open(os.path.join(source, name), "w", encoding="utf-8") as out:
                out.write(content)
        self.db.create_tables()
        self.db.add_pair(source, destination)
        edited = self.run_console("--database", self.db.path, "--exclude", "1", "~$*",
                                  "--exclude", "1", ".~lock.*#", "--exclude", "1", "node_modules/")
        self.assertEqual(edited.returncode, 0, edited.stderr.decode())

        result = self.run_console("--database", self.db.path)
        self.assertEqual(result.returncode, 0, result.stdout.decode())
        self.assertEqual(result.stdout.decode("utf-8").splitlines(), [
            f"コピー元: {source} / コピー先: {destination}: コピーしたファイル 2 件、"
            "コピーできなかった項目 0 件",
            FINISHED_TEXT])
        copy = os.path.join(destination, "プロジェクト")
        self.assertEqual(sorted(os.path.relpath(os.path.join(folder, name), copy)
                                for folder, _, names in os.walk(copy) for name in names),
                         ["web/index.html", "報告書.docx"])
        logs = os.path.join(self.app.install_dir, "log")
        with open(os.path.join(logs, os.listdir(logs)[0]), encoding="utf-8-sig") as log:
            self.assertIn("  除外した項目 3 件", log.read().splitlines())

    @journey
    def test_21_one_backup_at_a_time_between_tovanel_and_tovanel_run(self):
        source, destination = self.folder("大量のデータ"), self.folder("保存先")
        make_wide_tree(source)
        self.db.create_tables()
        self.db.replace_schedule(1, "", "", "12:00:00")  # weekly with no weekday: never
        self.db.add_pair(source, destination)
        self.app.start()
        main = self.show_main_window_from_tray()
        logs = os.path.join(self.app.install_dir, "log")

        # tovanel-run copying: Tovanel's manual run does not start, and says why.
        env = {k: v for k, v in self.app.env.items() if k != "DISPLAY"}
        console = subprocess.Popen([self.app.console_executable], cwd=self.work, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.addCleanup(console.kill)
        # Its run log is made once it holds the database.
        wait_until(lambda: os.path.isdir(logs) and os.listdir(logs), UI_WAIT,
                   what="tovanel-run's run log")
        with xlib.WindowWatcher(self.display) as watcher:
            self.app.press_button(main, "直ぐに実行")
            box = self.app.wait_message_box(BUSY_MESSAGE)
            self.app.press_button(box, "OK")
            self.assertEqual(watcher.records(INDICATOR_TITLE), [], "no run, no indicator")
        self.assertEqual(console.wait(timeout=RUN_WAIT), 0)

        # Tovanel copying (to a second destination): tovanel-run refuses, with status 3.
        self.db.add_pair(source, self.folder("二つ目の保存先"))
        with xlib.WindowWatcher(self.display) as watcher:
            self.app.press_button(main, "直ぐに実行")
            wait_until(lambda: [r for r in watcher.records(INDICATOR_TITLE) if r.mapped],
                       UI_WAIT, what="the indicator window")
            result = self.run_console()
            self.assertEqual(result.returncode, 3)
            self.assertEqual(result.stderr.decode("utf-8").splitlines(),
                             [BUSY_LINE.format(db=self.db.path)])
            self.assertEqual(result.stdout, b"", "a redirected output does not hide it")
            box = self.app.wait_message_box(FINISHED_TEXT, timeout=RUN_WAIT)
            self.app.press_button(box, "OK")
        self.assertEqual(len(self.db.rows("m_log")), 3, "tovanel-run's row and Tovanel's two")

    @journey
    def test_22_a_start_after_the_scheduled_minute_catches_up_once_when_switched_on(self):
        source, destination = self.catch_up_database(on=True)
        with xlib.WindowWatcher(self.display) as watcher:
            self.app.start()
            wait_until(lambda: watcher.records(INDICATOR_TITLE), UI_WAIT,
                       what="the catch-up run's indicator")
            self.app.wait_indicator_gone()
            wait_until(lambda: all(r.gone for r in watcher.records(INDICATOR_TITLE)), UI_WAIT,
                       what="the indicator window to close")
            time.sleep(QUIET_WAIT)
            runs = watcher.records(INDICATOR_TITLE)
        self.assertEqual(len(runs), 1, f"one run: {runs}")
        self.assertEqual([(s, d) for s, d, _ in self.db.rows("m_log")], [(source, destination)])
        self.assertEqual(read_tree(os.path.join(destination, "資料")), read_tree(source))
        # Said as a scheduled run is.
        bodies = [body for _, title, body in self.notifications_shown() if title == "Brevalo"]
        self.assertIn(STARTED_TEXT, bodies)
        popup = self.app.open_tray_menu()
        self.assertTrue(a11y.is_checked(self.app.tray_menu_items(popup)[CATCH_UP_ITEM]))
        self.x.key("Escape")

    @journey
    def test_23_with_catch_up_off_a_late_start_runs_nothing_until_switched_on(self):
        self.catch_up_database(on=False)
        with xlib.WindowWatcher(self.display) as watcher:
            self.app.start()
            time.sleep(QUIET_WAIT)
            self.assertEqual(watcher.records(INDICATOR_TITLE), [], "no run")
        self.assertEqual(self.db.rows("m_log"), [])

        popup = self.app.open_tray_menu()
        self.assertFalse(a11y.is_checked(self.app.tray_menu_items(popup)[CATCH_UP_ITEM]))
        self.app.choose_tray_item(CATCH_UP_ITEM, popup)
        wait_until(lambda: self.db.query("select catch_up from m_catchup") == [(1,)], UI_WAIT,
                   what="catch-up stored as on")
        popup = self.app.open_tray_menu()
        self.assertTrue(a11y.is_checked(self.app.tray_menu_items(popup)[CATCH_UP_ITEM]))
        self.x.key("Escape")
