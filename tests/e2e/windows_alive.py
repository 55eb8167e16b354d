"""The windows keep what the user entered, the tray works beside a modal window, notifications
reach the desktop's notification service, and the program stays alive on screen during a run."""

import os
import re

import accessibility as a11y
import journeys
import xlib
from journeys import AUTO_ON_TEXT, FINISHED_TEXT, journey
from program_life import RUN_WAIT, make_wide_tree
from tovanel import (APPLICATION_TITLE, INDICATOR_TITLE, MAIN_TITLE, PICK_FOLDER_TITLE,
                     SCHEDULE_TITLE, TARGET_LIST_TITLE, UI_WAIT)
from waiting import run, wait_until

VERSION_TITLE = "バージョン情報"
REFUSED_MODAL_TEXT = "表示されているウィンドウをモーダルにすることはできません"
RUNNING_TEXT = "バックアップを実行しています"
STARTED_TEXT = "バックアップを開始しました"
PING_WAIT = 5  # seconds an answer to the window manager's ping gets


class WindowsAlive(journeys.JourneyCase):
    """Dialogs reopened, the tray beside a modal window, notifications and a long run."""

    @property
    def display(self):
        return journeys.context.desktop.env["DISPLAY"]

    def start_with_pair(self, source, destination):
        """An ordinary start (weekly with no weekday never runs) with one stored pair."""
        self.db.create_tables()
        self.db.replace_schedule(1, "", "", "12:00:00")
        self.db.add_pair(source, destination)
        self.app.start()

    def open_target_list(self):
        self.app.choose_tray_item("バックアップ設定")
        return self.app.wait_window(TARGET_LIST_TITLE)

    def pair_dialog_for_row(self, target_list):
        target_list_row = self.app.list_view(target_list).queryTable().getAccessibleAt(0, 0)
        self.app.click(target_list_row)
        wait_until(lambda: "selected" in a11y.states(target_list_row), UI_WAIT,
                   what="the pair's row selected")
        self.app.press_button(target_list, "更新")
        dialog = self.app.wait_window(PICK_FOLDER_TITLE)
        return dialog, (self.app.control(dialog, "text", "バックアップ元"),
                        self.app.control(dialog, "text", "バックアップ先"))

    def status_ink_width(self, main_window):
        """How wide the status line's painted text is, read from the screen: the status bar's
        inner strip, trimmed to what differs from its background."""
        x, y, width, height = a11y.extents(a11y.find(main_window, "status bar", showing=False))
        path = os.path.join(self.work, "status.png")
        self.x.screenshot(path)
        out = run(["convert", path, "-crop", f"{width - 8}x{height - 6}+{x + 4}+{y + 3}",
                   "+repage", "-fuzz", "20%", "-trim", "-format", "%w %h", "info:"])
        ink_width, ink_height = (int(v) for v in out.split())
        return 0 if ink_height >= height - 6 else ink_width  # nothing trimmed: no text

    def region(self, node, name):
        """A screenshot of a control's area of the screen."""
        x, y, width, height = a11y.extents(node)
        path = os.path.join(self.work, f"{name}.png")
        screen = os.path.join(self.work, "screen.png")
        self.x.screenshot(screen)
        run(["convert", screen, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path])
        return path

    def frame_of(self, window):
        """The window's frame on the screen (x, y, width, height), the window manager's border
        (_NET_FRAME_EXTENTS) included; None until the window manager has framed it."""
        env = journeys.context.desktop.env
        info = run(["xwininfo", "-id", str(window)], env=env)
        value = {key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        extents = run(["xprop", "-id", str(window), "-notype", "_NET_FRAME_EXTENTS"], env=env)
        if "=" not in extents:
            return None
        left, right, top, bottom = (int(v) for v in extents.split("=")[1].split(","))
        return (value["Absolute upper-left X"] - left, value["Absolute upper-left Y"] - top,
                value["Width"] + left + right, value["Height"] + top + bottom)

    def work_area(self):
        out = run(["xprop", "-root", "-notype", "_NET_WORKAREA"], env=journeys.context.desktop.env)
        return tuple(int(v) for v in out.split("=")[1].split(",")[:4])

    def box_bands(self, node, name):
        """The check box column of a list (inside its frame, left of the texts) read from the
        screen: the bands of rows that hold dark pixels (a box each), as (first, last) rows."""
        out = run(["convert", self.region(node, name), "-shave", "3x3", "+repage", "-crop",
                   "16x+0+0", "-colorspace", "gray", "-threshold", "70%", "-depth", "8", "txt:-"])
        dark_rows = set()
        for line in out.splitlines()[1:]:
            place, _, colour = line.partition(":")
            if "gray(0)" in colour:
                dark_rows.add(int(place.split(",")[1]))
        starts = [y for y in sorted(dark_rows) if y - 1 not in dark_rows]
        return [(start, next(y for y in range(start, 10**4) if y + 1 not in dark_rows))
                for start in starts]

    def same_image(self, first, second):
        out = run(["compare", "-metric", "AE", first, second, "null:"], check=False)
        return out.strip() == "" or out.strip() == "0"

    # --- the journeys ---------------------------------------------------------------------

    @journey
    def test_10_a_reopened_pair_dialog_shows_and_stores_the_pairs_own_folders(self):
        source, destination = self.folder("元"), self.folder("保存/先")
        self.start_with_pair(source, destination)
        target_list = self.open_target_list()

        # Entering the destination box takes its list's folder (the destination's parent);
        # Escape then leaves the pair as it was.
        dialog, (_, destination_box) = self.pair_dialog_for_row(target_list)
        self.app.click(destination_box)
        wait_until(lambda: a11y.text(destination_box) == os.path.dirname(destination), UI_WAIT,
                   what="the box to take its list's folder")
        self.x.key("Escape")
        self.app.wait_window_closed(PICK_FOLDER_TITLE)

        # Shown again, with its focus still recorded in that box.
        dialog, boxes = self.pair_dialog_for_row(target_list)
        self.assertEqual(tuple(a11y.text(box) for box in boxes), (source, destination))
        self.x.key("Return")
        self.app.wait_window_closed(PICK_FOLDER_TITLE)
        self.app.wait_rows(target_list, [(source, destination)])
        self.assertEqual(self.db.rows("m_bkup"), [(source, destination)])
        self.app.close_window(TARGET_LIST_TITLE)

    @journey
    def test_11_the_click_that_opens_the_day_list_ticks_no_day(self):
        self.db.create_tables()
        self.db.replace_schedule(2, "", "5,20", "12:00:00")
        self.app.start()
        target_list = self.open_target_list()
        self.app.press_button(target_list, "スケジュール設定")
        schedule = self.app.wait_window(SCHEDULE_TITLE)
        days = wait_until(lambda: a11y.find(schedule, "combo box"), UI_WAIT, what="the day list")
        windows_before = len(self.app.viewable_windows())
        self.app.click(days)  # press and release: the list opens under the pointer
        wait_until(lambda: len(self.app.viewable_windows()) > windows_before, UI_WAIT,
                   what="the day list to open")
        journeys.context.x.key(*["Down"] * 9, "space", "Escape")  # day 10
        wait_until(lambda: len(self.app.viewable_windows()) == windows_before, UI_WAIT,
                   what="the day list to close")
        self.app.press_button(schedule, "OK")
        self.app.wait_window_closed(SCHEDULE_TITLE)
        self.assertEqual([row[:3] for row in self.db.rows("m_schedule")], [(2, "", "5,10,20")])
        self.app.close_window(TARGET_LIST_TITLE)

    @journey
    def test_12_the_tray_works_while_the_target_list_is_open(self):
        self.start_with_pair(self.folder("source"), self.folder("destination"))
        self.open_target_list()
        self.assertFalse(self.app.main_window_viewable())

        self.app.click_tray_icon()
        wait_until(self.app.main_window_viewable, UI_WAIT,
                   what="a click on the tray icon to show the main window")
        self.app.choose_tray_item("バックアップ設定")
        box = self.app.wait_message_box(REFUSED_MODAL_TEXT)
        self.app.press_button(box, "OK")
        wait_until(lambda: not self.app.message_box(REFUSED_MODAL_TEXT), UI_WAIT,
                   what="the box to close")
        self.assertTrue(self.app.window(TARGET_LIST_TITLE), "the target list stays open")
        [target_list] = self.x.visible_windows_named(self.app.pid, TARGET_LIST_TITLE)
        self.x._run("xdotool", "windowactivate", "--sync", str(target_list))
        self.app.close_window(TARGET_LIST_TITLE)

    @journey
    def test_13_the_run_is_announced_through_the_notification_service(self):
        source, destination = self.folder("source"), self.folder("destination")
        self.start_with_pair(source, destination)
        main = self.show_main_window_from_tray()
        before = self.notifications_shown()
        self.app.press_button(main, "直ぐに実行")
        box = self.app.wait_message_box(FINISHED_TEXT, timeout=RUN_WAIT)
        self.app.press_button(box, "OK")
        self.assertEqual(self.notifications_shown()[len(before):],
                         [(APPLICATION_TITLE, "Brevalo", STARTED_TEXT)])

    @journey
    def test_14_the_main_window_paints_and_answers_pings_during_a_long_run(self):
        source, destination = self.folder("大量"), self.folder("保存先")
        make_wide_tree(source)
        self.start_with_pair(source, destination)
        main = self.show_main_window_from_tray()
        self.assertStatusLine(AUTO_ON_TEXT)
        [window] = self.x.visible_windows_named(self.app.pid, MAIN_TITLE)
        self.assertTrue(xlib.ping(self.display, window, PING_WAIT), "idle, the ping is answered")
        idle_ink = self.status_ink_width(main)
        self.assertGreater(idle_ink, 0, "the idle status text is on screen")
        button = self.app.control(main, "push button", "自動実行停止")
        idle_button = self.region(button, "button-idle")

        with xlib.WindowWatcher(self.display) as watcher:
            self.app.press_button(main, "直ぐに実行")
            indicator = wait_until(
                lambda: [r for r in watcher.records(INDICATOR_TITLE) if r.mapped], UI_WAIT,
                what="the indicator window")[0]
            self.assertTrue(xlib.ping(self.display, window, PING_WAIT),
                            "the ping is answered during the run")
            # The running text is longer than the idle one: wider ink on the screen.
            running_ink = wait_until(
                lambda: (lambda w: w if w > idle_ink * 1.3 else None)(self.status_ink_width(main)),
                UI_WAIT, what="the running text painted in the status line")
            self.assertEqual(self.app.status_line(), RUNNING_TEXT)
            # Taken off the screen and back: the window must paint itself again.
            self.x._run("xdotool", "windowminimize", "--sync", str(window))
            self.x._run("xdotool", "windowactivate", "--sync", str(window))
            wait_until(lambda: self.same_image(self.region(button, "button-run"), idle_button),
                       UI_WAIT, what="the main window to repaint its button")
            self.assertFalse(indicator.gone, "all of this happened during the run")
            box = self.app.wait_message_box(FINISHED_TEXT, timeout=RUN_WAIT)
        self.assertGreater(running_ink, idle_ink)
        self.app.press_button(box, "OK")
        self.assertStatusLine(AUTO_ON_TEXT)

    @journey
    def test_15_the_version_dialog_opens_centred_on_the_screen_the_first_time(self):
        self.start_with_pair(self.folder("source"), self.folder("destination"))
        self.show_main_window_from_tray()
        self.app.choose_menu("ヘルプ(&H)", "バージョン")
        [dialog] = wait_until(lambda: self.x.visible_windows_named(self.app.pid, VERSION_TITLE),
                              UI_WAIT, what="the version dialog")
        x, y, width, height = wait_until(lambda: self.frame_of(dialog), UI_WAIT,
                                         what="the dialog's frame")
        # The frame of a window not framed yet is taken from the main window's, whose resize
        # handle makes it a few pixels taller: within 4 pixels of the centre.
        area_x, area_y, area_width, area_height = self.work_area()
        self.assertLessEqual(abs((x + width // 2) - (area_x + area_width // 2)), 4)
        self.assertLessEqual(abs((y + height // 2) - (area_y + area_height // 2)), 4,
                             f"frame {x},{y} {width}x{height} in {self.work_area()}")
        self.x.key("Return")
        wait_until(lambda: not self.x.visible_windows_named(self.app.pid, VERSION_TITLE), UI_WAIT,
                   what="the version dialog to close")

    @journey
    def test_16_the_weekday_check_boxes_are_drawn_apart(self):
        self.db.create_tables()
        self.db.replace_schedule(1, "0,6", "", "12:00:00")
        self.app.start()
        target_list = self.open_target_list()
        self.app.press_button(target_list, "スケジュール設定")
        schedule = self.app.wait_window(SCHEDULE_TITLE)
        weekdays = wait_until(lambda: a11y.find(schedule, "list", "曜日"), UI_WAIT,
                              what="the weekday list")
        bands = self.box_bands(weekdays, "weekdays")
        self.assertEqual(len(bands), 7, f"boxes apart: {bands}")
        gaps = [after[0] - before[1] - 1 for before, after in zip(bands, bands[1:])]
        self.assertGreaterEqual(min(gaps), 2, f"a line of background between boxes: {bands}")
        self.app.press_button(schedule, "キャンセル")
        self.app.wait_window_closed(SCHEDULE_TITLE)
        self.app.close_window(TARGET_LIST_TITLE)
