"""The user's journeys through Tovanel, each on a fresh installation of both programs."""

import functools
import json
import os
import re
import shutil
import tempfile
import time
import unittest

import accessibility as a11y
import xlib
from tovanel import (APPLICATION_TITLE, CONFIRM_TITLE, CREATE_STATEMENTS, HISTORY_TITLE,
                     INDICATOR_TITLE, MAIN_TITLE, PICK_FOLDER_TITLE, SCHEDULE_TITLE,
                     TARGET_LIST_TITLE, UI_WAIT, Tovanel, cp932)
from waiting import run, wait_until

FIRST_RUN_TEXT = "バックアップ情報を設定してください"
AUTO_ON_TEXT = "現在自動実行中です"
AUTO_OFF_TEXT = "自動実行を停止しています"
FINISHED_TEXT = "バックアップ終了"
CONFIRM_QUESTION = "削除しますか？"

# Folder names the user types (every character gets a key before the programs start).
SOURCE_NAME = "データ's 資料"
DESTINATION_NAME = "保存先"
NEW_DESTINATION_NAME = "新しい保存先"
TYPED_NAMES = (SOURCE_NAME, DESTINATION_NAME, NEW_DESTINATION_NAME)

HISTORY_DATE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}$")
OLD_TIME = time.mktime((2021, 3, 4, 5, 6, 7, 0, 0, -1))

# Set by the runner: the desktop, the user's hands and eyes, where the binaries are.
context = None


class Context:
    def __init__(self, desktop, x, access, bin_dir, artifacts):
        self.desktop = desktop
        self.x = x
        self.a11y = access
        self.bin_dir = bin_dir
        self.artifacts = artifacts


def journey(test):
    """Leaves a screenshot and the program's output under the artifacts folder when the
    journey fails, taken before the program is ended."""
    @functools.wraps(test)
    def run(self):
        try:
            test(self)
        except BaseException:
            name = test.__name__
            try:
                context.x.screenshot(os.path.join(context.artifacts, f"{name}.png"))
            finally:
                if os.path.exists(self.app.log_path):
                    shutil.copy(self.app.log_path,
                                os.path.join(context.artifacts, f"{name}-tovanel.log"))
            raise
    return run


class JourneyCase(unittest.TestCase):
    """A fresh installation per journey, and what every journey needs."""

    def setUp(self):
        dead = context.desktop.dead_peers()
        if dead:
            self.fail(f"the desktop lost {', '.join(dead)}")
        self.work = tempfile.mkdtemp(prefix="tovanel-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.app = Tovanel(context.bin_dir, self.work, context.desktop.env, context.x,
                           context.a11y)
        self.addCleanup(self.app.stop)
        self.db = self.app.database
        self.x = context.x

    # --- helpers --------------------------------------------------------------------------

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def folder_on_another_file_system(self, name):
        """Backups usually go to another device: a folder on tmpfs where that is separate."""
        other = "/dev/shm"
        if not os.path.isdir(other) or os.stat(other).st_dev == os.stat(self.work).st_dev:
            return self.folder(name)
        root = tempfile.mkdtemp(prefix="tovanel-e2e-", dir=other)
        self.addCleanup(shutil.rmtree, root, True)
        path = os.path.join(root, name)
        os.makedirs(path)
        return path

    def show_main_window_from_tray(self):
        self.app.click_tray_icon()
        wait_until(self.app.main_window_viewable, UI_WAIT, what="the main window on screen")
        return self.app.wait_window(MAIN_TITLE)

    def assertStatusLine(self, expected):
        self.app.wait_status_line(expected)

    def notifications_shown(self):
        """What the notification daemon has shown (its history, once closed), oldest first."""
        run(["dunstctl", "close-all"], env=context.desktop.env)
        history = json.loads(run(["dunstctl", "history"], env=context.desktop.env))
        shown = sorted((n for group in history["data"] for n in group),
                       key=lambda n: n["id"]["data"])
        return [(n["appname"]["data"], n["summary"]["data"], n["body"]["data"]) for n in shown]


class Journeys(JourneyCase):
    """Settings, runs by hand and by schedule, and the exit from the tray."""

    def edit_boxes(self, dialog):
        """The pair dialog's source and destination boxes, named after their sides."""
        return (self.app.control(dialog, "text", "バックアップ元"),
                self.app.control(dialog, "text", "バックアップ先"))

    def enter_pair(self, target_list, button, source, destination, expect_shown=None):
        self.app.press_button(target_list, button)
        dialog = self.app.wait_window(PICK_FOLDER_TITLE)
        self.assertButtons(target_list, {button: ("登録", True)})
        source_box, destination_box = self.edit_boxes(dialog)
        if expect_shown:
            self.assertEqual((a11y.text(source_box), a11y.text(destination_box)), expect_shown)
        self.app.replace_text(source_box, source)
        self.app.replace_text(destination_box, destination)
        self.app.press_button(dialog, "OK")
        self.app.wait_window_closed(PICK_FOLDER_TITLE)
        self.assertButtons(target_list, {"追加": ("追加", True), "更新": ("更新", True),
                                         "削除": ("削除", True)})

    def assertButtons(self, target_list, expected):
        """The button frame's buttons, in frame order add, update, remove: caption, enabled.
        While the pair dialog is open the clicked one reads "登録" and the others are off."""
        buttons = [b for b in a11y.find_all(target_list, lambda n: a11y.role(n) == "push button")
                   if a11y.name(b) != "スケジュール設定"]
        order = ["追加", "更新", "削除"]
        actual = {order[i]: (a11y.name(b), a11y.is_enabled(b)) for i, b in enumerate(buttons)}
        for key, value in expected.items():
            self.assertEqual(actual[key], value, f"button {key}")
        if len(expected) == 1:
            for key in order:
                if key not in expected:
                    self.assertFalse(actual[key][1], f"button {key} disabled while the dialog "
                                                     "is open")

    def select_row(self, window, row):
        self.app.click_row(window, row)
        cell = self.app.list_view(window).queryTable().getAccessibleAt(row, 0)
        wait_until(lambda: "selected" in a11y.states(cell), UI_WAIT, what=f"row {row} selected")

    def check_list_item(self, item):
        """Ticks a check list item by its check box (at the item's left edge)."""
        view = item.parent
        if not a11y.is_showing(item):
            # Scrolled out of sight: the mouse wheel over the list brings it in.
            self.x.click_at(*a11y.center(view), button=5)
            wait_until(lambda: a11y.is_showing(item), UI_WAIT, what=f"{a11y.name(item)} in view")
        x, y, _, height = a11y.extents(item)
        self.x.click_at(x + 10, y + height // 2)
        wait_until(lambda: a11y.is_checked(item), UI_WAIT, what=f"{a11y.name(item)} ticked")

    def set_time(self, spin, hour, minute, second):
        """Sets the time edit as a user does: the hour with the arrow keys, then the minutes
        and seconds typed after their separators."""
        x, y, _, height = a11y.extents(spin)
        self.x.click_at(x + 6, y + height // 2)  # on the hour digits
        shown_hour = int(a11y.text(spin).split(":")[0])
        step = "Up" if hour > shown_hour else "Down"
        if hour != shown_hour:
            self.x.key(*[step] * abs(hour - shown_hour))
        self.x.type(f":{minute:02d}:{second:02d}")
        expected = f"{hour}:{minute:02d}:{second:02d}"
        wait_until(lambda: a11y.text(spin) == expected, UI_WAIT, what=f"the time {expected}")
        return expected

    def history_row_minutes(self):
        return [time.mktime(time.strptime(row[2], "%Y/%m/%d %H:%M")) for row in
                self.db.rows("m_log")]

    # --- the journeys ---------------------------------------------------------------------

    @journey
    def test_1_first_start_shows_only_the_tray_icon_until_asked(self):
        self.app.start()

        self.assertEqual(self.db.schema(), {
            table: "CREATE TABLE" + statement[len("Create table"):]
            for table, statement in CREATE_STATEMENTS.items()})
        self.assertEqual(self.db.rows("m_schedule"), [(0, "", "", "12:00:00")])
        self.assertEqual(self.db.query("select typeof(bk_type), typeof(bk_week), "
                                       "typeof(bk_month), typeof(bk_time) from m_schedule"),
                         [("integer", "text", "text", "text")])
        self.assertEqual(self.db.rows("m_log"), [])
        self.assertEqual(self.db.rows("m_bkup"), [])
        self.assertTrue(self.x.tray_icons_of(self.app.pid))
        self.assertEqual(self.app.viewable_windows(), [], "only the tray icon is on screen")

        self.show_main_window_from_tray()
        self.assertStatusLine(FIRST_RUN_TEXT)

        self.app.choose_menu("ファイル(&F)", "設定(&S)")
        self.app.wait_window(TARGET_LIST_TITLE)
        self.app.close_window(TARGET_LIST_TITLE)
        self.assertStatusLine("")

    @journey
    def test_2_settings_pairs_and_weekly_schedule(self):
        source = self.folder(SOURCE_NAME)
        destination = self.folder(DESTINATION_NAME)
        new_destination = self.folder(NEW_DESTINATION_NAME)
        other_source, other_destination = self.folder("other-src"), self.folder("other-dst")
        self.app.start()

        self.x.key("ctrl+shift+q")
        wait_until(self.app.main_window_viewable, UI_WAIT, what="the hot key to show the window")
        self.assertStatusLine(FIRST_RUN_TEXT)
        self.x.key("ctrl+s")
        target_list = self.app.wait_window(TARGET_LIST_TITLE)
        self.assertEqual(self.app.rows(target_list), [])

        self.enter_pair(target_list, "追加", source, destination)
        self.app.wait_rows(target_list, [(source, destination)])
        self.assertEqual(self.db.rows("m_bkup"), [(source, destination)])
        self.assertEqual(self.db.query("select hex(target_folder) from m_bkup"),
                         [(cp932(source).hex().upper(),)], "stored as code page 932 bytes")

        self.select_row(target_list, 0)
        self.enter_pair(target_list, "更新", source, new_destination,
                        expect_shown=(source, destination))
        self.app.wait_rows(target_list, [(source, new_destination)])
        self.assertEqual(self.db.rows("m_bkup"), [(source, new_destination)])

        self.enter_pair(target_list, "追加", other_source, other_destination)
        self.app.wait_rows(target_list, [(source, new_destination),
                                         (other_source, other_destination)])
        self.select_row(target_list, 1)
        self.app.press_button(target_list, "削除")
        confirm = self.app.wait_window(CONFIRM_TITLE)
        self.app.control(confirm, "label", CONFIRM_QUESTION)
        self.app.press_button(confirm, "OK")
        self.app.wait_window_closed(CONFIRM_TITLE)
        self.app.wait_rows(target_list, [(source, new_destination)])
        self.assertEqual(self.db.rows("m_bkup"), [(source, new_destination)])

        self.app.press_button(target_list, "スケジュール設定")
        schedule = self.app.wait_window(SCHEDULE_TITLE)
        self.assertTrue(a11y.is_checked(self.app.control(schedule, "radio button", "毎日")))
        self.app.click(self.app.control(schedule, "radio button", "毎週"))
        weekdays = wait_until(lambda: a11y.find(schedule, "list"), UI_WAIT,
                              what="the weekday list")
        items = {a11y.name(item): item for item in a11y.children(weekdays)}
        for day in ("日曜日", "火曜日", "土曜日"):
            self.check_list_item(items[day])
        self.assertEqual([name for name, item in items.items() if a11y.is_checked(item)],
                         ["日曜日", "火曜日", "土曜日"])
        shown_time = self.set_time(self.app.control(schedule, "spin button", "起動時刻"), 9, 5, 0)
        self.app.press_button(schedule, "OK")
        self.app.wait_window_closed(SCHEDULE_TITLE)
        self.assertEqual(self.db.rows("m_schedule"), [(1, "0,2,6", "", shown_time)])

    @journey
    def test_3_manual_run_copies_the_tree_and_logs_it(self):
        source = self.folder("元データ")
        destination = self.folder_on_another_file_system("バックアップ先")
        tree = make_tree(source)
        self.app.start()
        self.db.add_pair(source, destination)
        main = self.show_main_window_from_tray()
        self.assertStatusLine(FIRST_RUN_TEXT)

        with xlib.WindowWatcher(context.desktop.env["DISPLAY"]) as watcher:
            started = time.time()
            self.app.press_button(main, "直ぐに実行")
            box = self.app.wait_message_box(FINISHED_TEXT, timeout=60)
            finished = time.time()
            indicators = watcher.records(INDICATOR_TITLE)
            self.assertEqual(len(indicators), 1, f"one indicator window: {watcher.records()}")
            indicator = indicators[0]
            self.assertTrue(indicator.mapped, "the indicator window was shown")
            self.assertIsNotNone(indicator.opacity, "the indicator is translucent")
            self.assertAlmostEqual(indicator.opacity / 0xFFFFFFFF, 150 / 255, places=2)
            self.assertNotEqual(indicator.pid, self.app.pid)
            wait_until(lambda: indicator.gone, UI_WAIT, what="the indicator window to close")
        self.app.wait_indicator_gone()

        self.assertEqual(a11y.name(box), APPLICATION_TITLE)
        self.assertStatusLine(FIRST_RUN_TEXT)  # the text from before the run
        self.app.press_button(box, "OK")
        wait_until(lambda: not self.app.message_box(FINISHED_TEXT), UI_WAIT,
                   what="the box to close")

        copied = os.path.join(destination, os.path.basename(source))
        self.assertEqual(read_tree(copied), tree)
        rows = self.db.rows("m_log")
        self.assertEqual(len(rows), 1, f"one history row: {rows}")
        logged_source, logged_destination, date = rows[0]
        self.assertEqual((logged_source, logged_destination), (source, destination))
        self.assertRegex(date, HISTORY_DATE)
        [logged_minute] = self.history_row_minutes()
        self.assertTrue(minute_of(started) <= logged_minute <= minute_of(finished), date)

        self.app.choose_menu("表示(&V)", "バックアップ履歴(&H)")
        history = self.app.wait_window(HISTORY_TITLE)
        self.app.wait_rows(history, [(source, destination, date, "完了")])
        self.select_row(history, 0)
        self.app.press_button(history, "削除")
        self.app.wait_rows(history, [])
        self.assertEqual(self.db.rows("m_log"), [])

    @journey
    def test_4_schedule_saved_while_on_runs_once_at_its_minute_beside_the_open_list(self):
        source = self.folder("source")
        destination = self.folder("destination")
        make_tree(source)
        # An existing database: an ordinary start. Weekly with no weekday never runs.
        self.db.create_tables()
        self.db.replace_schedule(1, "", "", "12:00:00")
        self.db.add_pair(source, destination)
        # A backup drive that is not plugged in at the scheduled time.
        unplugged = os.path.join(self.work, "外付け", "控え")
        self.db.add_pair(self.folder("写真"), unplugged)
        self.app.start()
        self.show_main_window_from_tray()
        self.assertStatusLine(AUTO_ON_TEXT)

        popup = self.app.open_tray_menu()
        menu = self.app.tray_menu_items(popup)
        self.assertEqual(list(menu), ["自動実行", "自動実行停止", "予定を逃したら後で実行",
                                      "バックアップ設定", "オプション", "復元", "表示",
                                      "バックアップを中止", "終了"])
        self.assertFalse(a11y.is_checked(menu["予定を逃したら後で実行"]), "catch-up is off")
        self.assertFalse(a11y.is_enabled(menu["バックアップを中止"]), "only during a run")
        self.assertEqual((a11y.is_enabled(menu["自動実行"]), a11y.is_checked(menu["自動実行"])),
                         (False, True))
        self.assertTrue(a11y.is_enabled(menu["自動実行停止"]))
        self.app.choose_tray_item("自動実行停止", popup)
        self.assertStatusLine(AUTO_OFF_TEXT)
        self.app.choose_tray_item("自動実行")
        self.assertStatusLine(AUTO_ON_TEXT)
        wait_until(lambda: not self.app.main_window_viewable(), UI_WAIT,
                   what="switching on to hide the main window")
        self.app.choose_tray_item("バックアップ設定")
        target_list = self.app.wait_window(TARGET_LIST_TITLE)
        self.assertStatusLine(AUTO_ON_TEXT)

        # The coming minute, saved in the schedule dialog while automatic mode is on: it is
        # used at once, with time left to set it before the minute begins.
        at = (int(time.time()) // 60 + 1) * 60
        if at - time.time() < 35:
            at += 60
        scheduled = time.localtime(at)
        self.app.press_button(target_list, "スケジュール設定")
        schedule = self.app.wait_window(SCHEDULE_TITLE)
        self.app.click(self.app.control(schedule, "radio button", "毎日"))
        self.set_time(self.app.control(schedule, "spin button", "起動時刻"),
                      scheduled.tm_hour, scheduled.tm_min, 0)
        self.app.press_button(schedule, "OK")
        self.app.wait_window_closed(SCHEDULE_TITLE)
        self.assertEqual(self.db.rows("m_schedule"),
                         [(0, "", "", f"{scheduled.tm_hour}:{scheduled.tm_min:02d}:00")])

        with xlib.WindowWatcher(context.desktop.env["DISPLAY"]) as watcher:
            # Watched through the window system, not the database: the program sets no busy
            # time-out, so a reader polling the file could make its history insert fail.
            wait_until(lambda: watcher.records(INDICATOR_TITLE), at - time.time() + 30,
                       what="the scheduled run's indicator")
            # Runs can start only in the first two seconds of the minute.
            wait_until(lambda: time.time() >= at + 3, 5, what="the scheduled seconds to pass")
            self.app.wait_indicator_gone()
            wait_until(lambda: all(r.gone for r in watcher.records(INDICATOR_TITLE)), UI_WAIT,
                       what="the indicator windows to close")
            runs = watcher.records(INDICATOR_TITLE)
        self.assertTrue(self.app.window(TARGET_LIST_TITLE), "the target list stays open")
        self.assertStatusLine("")

        # A run that ends within the first two seconds does not let the tick of second 1
        # start another one: one run, one history row.
        rows = self.db.rows("m_log")
        self.assertEqual(len(rows), 1, f"history rows: {rows}")
        self.assertEqual(len(runs), 1, f"one indicator: {runs}")
        self.assertEqual({(s, d) for s, d, _ in rows}, {(source, destination)})
        self.assertEqual(set(self.history_row_minutes()), {at})
        # The skipped pair is named in a notification after the run.
        bodies = [body for _, title, body in self.notifications_shown() if title == "Brevalo"]
        self.assertTrue(any("控え (コピー先がありません)" in body for body in bodies), bodies)
        self.assertTrue(all(r.mapped and r.gone for r in runs), runs)

        self.app.close_window(TARGET_LIST_TITLE)

    @journey
    def test_5_exit_from_the_tray_menu_frees_the_hot_key(self):
        display = context.desktop.env["DISPLAY"]
        self.app.start()
        self.assertEqual(self.app.viewable_windows(), [])
        self.assertFalse(xlib.ctrl_shift_q_is_free(display), "the program holds the hot key")

        self.app.choose_tray_item("終了")
        self.assertTrue(self.app.wait_exit(UI_WAIT), "the program ends")
        self.assertEqual(self.app.process.returncode, 0)
        self.assertEqual(self.app.indicator_pids(), [])
        self.assertTrue(xlib.ctrl_shift_q_is_free(display), "the hot key is free again")


def minute_of(moment):
    return (int(moment) // 60) * 60


def make_tree(root):
    """A source tree with nested, empty and Japanese-named folders and old time stamps."""
    files = {
        "readme.txt": b"hello\n",
        "写真/夏 休み.jpg": bytes(range(256)) * 64,
        "docs/it's.txt": "アポストロフィ".encode(),
        "docs/深い/階層/メモ.txt": b"deep\n",
        "big.bin": os.urandom(2 * 1024 * 1024),
    }
    for relative, content in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
        os.utime(path, (OLD_TIME, OLD_TIME))
    os.makedirs(os.path.join(root, "写真", "空のフォルダ"))
    return read_tree(root)


def read_tree(root):
    """Every folder and file below root: files as (content, modification time in ns)."""
    found = {}
    for folder, subfolders, files in os.walk(root):
        for name in subfolders:
            found[os.path.relpath(os.path.join(folder, name), root)] = "folder"
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as data:
                found[os.path.relpath(path, root)] = (data.read(), os.stat(path).st_mtime_ns)
    return found
