"""The programs' life on the desktop: start-up, the main window's showing, hiding and closing,
a second instance, a settings folder that cannot be made, and the indicator's window."""

import os
import signal
import subprocess
import time

import accessibility as a11y
from desktop import die_with_parent, stop_process
import journeys
from journeys import AUTO_ON_TEXT, FINISHED_TEXT, HISTORY_DATE, OLD_TIME, journey, make_tree
import xlib
from tovanel import APPLICATION_TITLE, INDICATOR_TITLE, MAIN_TITLE, UI_WAIT
from waiting import wait_until

OTHER_PROGRAM_TITLE = "another program"
DATA_FOLDER_ERROR = "設定と履歴を保存するフォルダーを作れません: {path}: "
RUN_WAIT = 120  # seconds a run over the wide tree gets
SECOND_START_WAIT = 10  # seconds a second start gets to hand over and end
NO_DISPLAY_WAIT = 15  # seconds a start without a display gets to say so and end
INDICATOR_ORPHAN_WAIT = 3  # seconds an indicator gets to end after its program was killed
CHECKSUM_INDEX = ".tovanel-checksums.db"  # every run keeps it at the top of a destination
LOG_LINE = "詳しくは実行ログをご覧ください: "
NO_DISPLAY_MESSAGE = ("{program} を起動できません: {reason}。X11 のデスクトップ セッションの中で起動するか、"
                      "Wayland のセッションでは XWayland を有効にしてから起動してください。")
# What sway and Hyprland sessions set; no compositor answers here, and none is needed.
WAYLAND_SESSION = {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": "wayland-1"}

# A tree wide enough that copying it takes a few seconds: many empty files cost little to
# make, yet each one is a file the copy has to create.
WIDE_FOLDERS, FILES_PER_FOLDER = 400, 500


class ProgramLife(journeys.JourneyCase):
    """Start-up, windows, instances and the indicator."""

    def setUp(self):
        super().setUp()
        self.second_starts = []

    # --- helpers --------------------------------------------------------------------------

    @property
    def display(self):
        return journeys.context.desktop.env["DISPLAY"]

    def create_database(self):
        """The settings of an ordinary start; weekly with no weekday never runs."""
        self.db.create_tables()
        self.db.replace_schedule(1, "", "", "12:00:00")

    def show_main_window_by_hot_key(self):
        """Presses Ctrl+Shift+Q; the main window must be shown and become the active one."""
        self.x.key("ctrl+shift+q")
        return self.wait_main_window_active()

    def open_other_program(self):
        """Another program's window, which takes the focus when it appears."""
        process = subprocess.Popen(["xmessage", "-title", OTHER_PROGRAM_TITLE, "hello"],
                                   env=journeys.context.desktop.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True, preexec_fn=die_with_parent)
        self.addCleanup(stop_process, process)
        window = wait_until(lambda: self.x.search("--onlyvisible", "--name",
                                                  f"^{OTHER_PROGRAM_TITLE}$"),
                            UI_WAIT, what="the other program's window")[0]
        wait_until(lambda: self.x.active_window() == window, UI_WAIT,
                   what="the other program to become active")

    def wait_main_window_hidden(self):
        wait_until(lambda: not self.app.main_window_viewable(), UI_WAIT,
                   what="the main window to be hidden")
        self.assertTrue(self.app.running(), "hiding does not end the program")
        self.assertTrue(self.x.tray_icons_of(self.app.pid), "the tray icon stays")

    def start_again_and_see_it_end(self):
        """Starts the program once more from its folder: that start must end, successfully, within
        a few seconds."""
        second = self.app.start_again()
        self.addCleanup(stop_process, second)
        self.second_starts.append(second.pid)
        try:
            second.wait(timeout=SECOND_START_WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError("the second start is still running") from None
        self.assertEqual(second.returncode, 0)

    def wait_main_window_active(self):
        window = wait_until(lambda: self.x.visible_windows_named(self.app.pid, MAIN_TITLE),
                            UI_WAIT, what="the main window on screen")[0]
        try:
            wait_until(lambda: self.x.active_window() == window, UI_WAIT,
                       what="the main window to become active")
        except TimeoutError:
            raise AssertionError(f"the active window is {self.x.active_window()}, not the main "
                                 f"window {window}") from None
        return window

    def assertEndsCleanly(self, what):
        self.assertTrue(self.app.wait_exit(UI_WAIT), f"{what} ends the program")
        self.assertEqual(self.app.process.returncode, 0)
        self.assertTrue(xlib.ctrl_shift_q_is_free(self.display), "the hot key is free again")

    def run_by_hand(self, main, watcher):
        """Presses "直ぐに実行" and waits for the run to end: the indicator windows seen, and
        the finish box, which is then closed."""
        self.app.press_button(main, "直ぐに実行")
        self.close_finish_box()
        return watcher.records(INDICATOR_TITLE)

    def close_finish_box(self):
        box = self.app.wait_message_box(FINISHED_TEXT, timeout=RUN_WAIT)
        self.app.press_button(box, "OK")
        wait_until(lambda: not self.app.message_box(FINISHED_TEXT), UI_WAIT,
                   what="the finish box to close")

    def assertHistory(self, source, destination, count):
        rows = self.db.rows("m_log")
        self.assertEqual([(s, d) for s, d, _ in rows], [(source, destination)] * count, rows)
        for _, _, date in rows:
            self.assertRegex(date, HISTORY_DATE)

    def start_with_a_wide_pair(self):
        """The program started on one pair whose copy takes a few seconds, its window shown."""
        source, destination = self.folder("大量のデータ"), self.folder("保存先")
        make_wide_tree(source)
        self.create_database()
        self.db.add_pair(source, destination)
        self.app.start()
        return source, destination, self.show_main_window_from_tray()

    def database_file_state(self):
        state = os.stat(self.db.path)
        return state.st_size, state.st_mtime_ns

    # --- the journeys ---------------------------------------------------------------------

    @journey
    def test_6_hot_key_shows_and_activates_the_window_which_hides_and_closes(self):
        self.create_database()
        self.app.start()
        self.assertTrue(self.x.tray_icons_of(self.app.pid))
        self.assertEqual(self.app.viewable_windows(), [], "only the tray icon is on screen")

        self.show_main_window_by_hot_key()
        self.assertStatusLine(AUTO_ON_TEXT)
        self.open_other_program()
        self.show_main_window_by_hot_key()  # also when it is on screen already
        self.x.key("ctrl+n")
        self.wait_main_window_hidden()

        self.show_main_window_by_hot_key()
        self.app.choose_menu("表示(&V)", "隠す(&N)")
        self.wait_main_window_hidden()

        main = self.show_main_window_by_hot_key()
        xlib.request_close(self.display, main)
        self.assertEndsCleanly("the close box")

        self.app.start()
        self.show_main_window_by_hot_key()
        self.x.key("ctrl+x")
        self.assertEndsCleanly('"終了(&X)"')

    @journey
    def test_7_a_second_start_brings_the_first_forward_and_ends(self):
        self.create_database()
        self.app.start()
        self.assertEqual(self.app.viewable_windows(), [], "only the tray icon is on screen")
        # A second start that opened the database would make it anew.
        os.remove(self.db.path)
        with xlib.WindowWatcher(self.display) as watcher:
            self.start_again_and_see_it_end()
            self.wait_main_window_active()
            self.open_other_program()
            self.start_again_and_see_it_end()
            self.wait_main_window_active()
            shown_by_others = [r for r in watcher.records()
                               if r.mapped and r.pid in self.second_starts]
        self.assertEqual(shown_by_others, [], "a second start shows no window and no tray icon")
        self.assertEqual(self.app.program_pids(), [self.app.pid], "one program runs")
        self.assertEqual(len(self.x.tray_icons_of(self.app.pid)), 1)
        self.assertFalse(self.db.exists(), "a second start leaves the database alone")

        # The first program kept its hot key.
        self.x.key("ctrl+n")
        self.wait_main_window_hidden()
        self.show_main_window_by_hot_key()

    @journey
    def test_8_a_settings_folder_that_cannot_be_made(self):
        # The install folder refuses this user, so the database belongs in the user's data
        # folder; that cannot be made either at first.
        self.app.make_install_folder_read_only()
        data_home = self.folder("data")
        self.app.env["XDG_DATA_HOME"] = data_home
        os.chmod(data_home, 0o555)
        data_folder = os.path.join(data_home, "tovanel")
        with xlib.WindowWatcher(self.display) as watcher:
            self.app.start(capabilities=False)
            boxes = wait_until(self.app.message_boxes, UI_WAIT, what="the error box")
            self.assertEqual(len(boxes), 1, "one error box")
            texts = [a11y.text(label) for label in
                     a11y.find_all(boxes[0], lambda node: a11y.role(node) == "label")]
            expected = DATA_FOLDER_ERROR.format(path=data_folder)
            self.assertTrue(any(text and text.startswith(expected) for text in texts),
                            f"the box names the folder: {texts}")
            # Clicked once the window manager has placed and activated it, not before.
            box_window = wait_until(self.app.viewable_windows, UI_WAIT,
                                    what="the error box on screen")[0]
            wait_until(lambda: self.x.active_window() == box_window, UI_WAIT,
                       what="the error box to become active")
            self.app.press_button(boxes[0], "OK")
            wait_until(lambda: not self.app.message_boxes(), UI_WAIT,
                       what="the error box to close")

            self.assertTrue(self.app.running(), "the program carries on")
            self.assertTrue(self.x.tray_icons_of(self.app.pid))
            self.assertEqual(self.app.viewable_windows(), [])
            popup = self.app.open_tray_menu()
            menu = self.app.tray_menu_items(popup)
            # Automatic mode is on all the same: its ticks try the database again.
            self.assertFalse(a11y.is_enabled(menu["自動実行"]), "automatic mode is on")
            self.assertTrue(a11y.is_enabled(menu["自動実行停止"]))
            self.x.key("Escape")
            wait_until(lambda: not a11y.is_showing(popup), UI_WAIT, what="the tray menu to close")
            self.show_main_window_by_hot_key()
            # Popup menus bear the application's name too, but the window manager never
            # manages them (override-redirect).
            errors = [r for r in watcher.records(APPLICATION_TITLE)
                      if r.pid == self.app.pid and r.mapped and not r.override_redirect]
        self.assertEqual(len(errors), 1, f"the error box is shown once: {errors}")
        # Once the folder can be made, a tick of automatic mode opens the database there, and
        # never beside the program.
        os.chmod(data_home, 0o755)
        wait_until(lambda: os.path.exists(os.path.join(data_folder, "kwbackup.db")), UI_WAIT,
                   what="the database in the user's data folder")
        self.assertEqual(os.stat(data_folder).st_mode & 0o777, 0o700)
        self.assertFalse(self.db.exists())

    def progress_image(self, indicator, name):
        """The indicator's progress lines as they are on the screen now."""
        shot = os.path.join(journeys.context.artifacts, f"{name}.png")
        self.x.screenshot(shot, indicator.window)
        lines = os.path.join(journeys.context.artifacts, f"{name}-lines.png")
        subprocess.run(["convert", shot, "-crop", "284x44+0+94", "+repage", lines], check=True)
        return lines

    def same_image(self, first, second):
        result = subprocess.run(["compare", "-metric", "AE", first, second, "null:"],
                                capture_output=True, text=True, check=False)
        return result.stderr.strip() == "0"

    @journey
    def test_25_the_indicator_shows_the_progress_and_its_button_stops_the_run_at_once(self):
        source, destination, main = self.start_with_a_wide_pair()
        with xlib.WindowWatcher(self.display) as watcher:
            self.app.press_button(main, "直ぐに実行")
            indicator = wait_until(
                lambda: [r for r in watcher.records(INDICATOR_TITLE) if r.mapped], UI_WAIT,
                what="the indicator window")[0]
            # Twice a new text: the first may come while the lines are still blank.
            shown = self.progress_image(indicator, "progress-0")
            for shot in ("progress-1", "progress-2"):
                shown = wait_until(
                    lambda: (lambda i: None if self.same_image(i, shown) else i)(
                        self.progress_image(indicator, shot)),
                    UI_WAIT, what="the progress text to change")
            # The stop button has the focus: a key press is a click.
            self.x._run("xdotool", "windowactivate", "--sync", str(indicator.window))
            clicked = time.monotonic()
            self.x.key("space")
            text = self.read_finish_box("中止しました")
            stopped_in = time.monotonic() - clicked
        self.assertLess(stopped_in, 2.5, "the run stops within a second or two")
        self.assertRegex(text, r"^中止しました\nコピーしたファイル \d+ 件、終わったバックアップ 0 件、"
                               r"中止したバックアップ 1 件")
        self.assertEqual(self.db.rows("m_log"), [], "a stopped pair is not a backup")
        self.app.wait_indicator_gone()
        staging = [name for name in os.listdir(destination)
                   if name not in (os.path.basename(source), CHECKSUM_INDEX)]
        self.assertEqual(staging, [], "nothing staged is left behind")

    @journey
    def test_9_a_run_survives_its_indicator_closed_by_hand_and_runs_without_it(self):
        source, destination, main = self.start_with_a_wide_pair()

        before_run = self.database_file_state()
        with xlib.WindowWatcher(self.display) as watcher:
            self.app.press_button(main, "直ぐに実行")
            indicator = wait_until(
                lambda: [r for r in watcher.records(INDICATOR_TITLE) if r.mapped], UI_WAIT,
                what="the indicator window")[0]
            self.x.screenshot(os.path.join(journeys.context.artifacts, "indicator.png"),
                              indicator.frame or indicator.window)
            xlib.request_close(self.display, indicator.window)
            self.app.wait_indicator_gone()
            # The history row comes after the copy: an unchanged file means a run in progress.
            self.assertEqual(self.database_file_state(), before_run,
                             "the run was still copying when its indicator ended")
            self.close_finish_box()
        copy = os.path.join(destination, os.path.basename(source))
        self.assertEqual(read_wide_tree(copy), read_wide_tree(source))
        self.assertHistory(source, destination, 1)
        self.assertEqual(self.app.child_pids(), [], "no indicator process is left")

        self.app.move_indicator_to_current_folder()
        added = os.path.join(source, "後から.txt")
        with open(added, "wb") as out:
            out.write(b"added after the first run\n")
        os.utime(added, (OLD_TIME, OLD_TIME))
        with xlib.WindowWatcher(self.display) as watcher:
            indicators = self.run_by_hand(main, watcher)
        self.assertEqual(indicators, [], "no indicator without Nubrick beside the program")
        self.assertEqual(file_state(os.path.join(copy, os.path.basename(added))),
                         file_state(added), "the new file is copied")
        self.assertHistory(source, destination, 2)
        self.assertEqual(self.app.child_pids(), [])

    @journey
    def test_17_without_a_display_the_program_says_why_and_ends(self):
        without_bus = ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")
        no_display = "環境変数 DISPLAY が設定されていません"
        cases = [
            # (what, program, variables removed, variables set, the reason given, notified)
            ("no DISPLAY, Qt's default platform", "Tovanel", ("DISPLAY", "QT_QPA_PLATFORM"), {},
             no_display, True),
            ("a display that is not there", "Tovanel", (), {"DISPLAY": ":4095"},
             "X ディスプレイ「:4095」に接続できません", True),
            ("no DISPLAY and no session bus", "Tovanel", ("DISPLAY", *without_bus), {},
             no_display, False),
            ("Wayland asked for, no DISPLAY", "Tovanel", ("DISPLAY",), WAYLAND_SESSION,
             no_display, True),
            ("the indicator, Wayland asked for, no DISPLAY", "Nubrick", ("DISPLAY",),
             WAYLAND_SESSION, no_display, False),
        ]
        for what, program, removed, changed, reason, notified in cases:
            with self.subTest(what):
                env = {k: v for k, v in {**self.app.env, **changed}.items() if k not in removed}
                before = self.notifications_shown()
                result = subprocess.run([os.path.join(self.app.install_dir, program)],
                                        cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=NO_DISPLAY_WAIT)
                self.assertEqual(result.returncode, 1, "ends with status 1, not by a signal")
                message = NO_DISPLAY_MESSAGE.format(program=program, reason=reason)
                self.assertIn(message, result.stderr.decode("utf-8").splitlines())
                self.assertEqual(self.notifications_shown()[len(before):],
                                 [(APPLICATION_TITLE, "Brevalo", message)] if notified else [])
                self.assertFalse(self.db.exists(), "nothing is started")

    @journey
    def test_24_asked_for_wayland_both_programs_run_on_x11_through_xwayland(self):
        """The hot key and the indicator's window lookup need X11 under Wayland too."""
        self.create_database()
        self.db.add_pair(self.folder("資料"), self.folder("保存先"))
        for platforms in ("wayland", "wayland;xcb"):
            with self.subTest(platforms):
                self.app.env.update({**WAYLAND_SESSION, "QT_QPA_PLATFORM": platforms})
                self.app.start()
                self.show_main_window_by_hot_key()
                with xlib.WindowWatcher(self.display) as watcher:
                    indicators = self.run_by_hand(self.app.wait_window(MAIN_TITLE), watcher)
                self.assertTrue(indicators, "the indicator's window is found")
                self.x.key("ctrl+x")
                self.assertEndsCleanly('"終了(&X)"')


    def read_finish_box(self, first_line=FINISHED_TEXT):
        """Waits for the finish box, reads its whole text and closes it."""
        def finish_box():
            for window in self.app.message_boxes():
                labels = a11y.find_all(window, lambda n: a11y.role(n) == "label" and
                                       a11y.name(n).startswith(first_line))
                if labels:
                    return window, a11y.name(labels[0])
            return None
        window, text = wait_until(finish_box, RUN_WAIT, what="the finish box")
        self.app.press_button(window, "OK")
        return text

    @journey
    def test_18_a_manual_run_names_the_unplugged_drive_and_the_failed_file_with_its_log(self):
        source, destination = self.folder("資料"), self.folder("保存先")
        with open(os.path.join(source, "報告.txt"), "wb") as out:
            out.write(b"copied\n")
        with open(os.path.join(source, "衝突.txt"), "wb") as out:
            out.write(b"cannot be copied\n")
        # A folder where the copy of a file has to go: that file cannot be copied.
        clash = os.path.join(destination, "資料", "衝突.txt")
        os.makedirs(clash)
        photos = self.folder("写真")
        unplugged = os.path.join(self.work, "外付けドライブ", "バックアップ")
        self.create_database()
        self.db.add_pair(source, destination)
        self.db.add_pair(photos, unplugged)
        self.app.start()
        main = self.show_main_window_from_tray()

        self.app.press_button(main, "直ぐに実行")
        text = self.read_finish_box()

        self.assertEqual(text.splitlines()[0], FINISHED_TEXT)
        self.assertIn(unplugged, text)
        self.assertIn(clash, text)
        log_line = [line for line in text.splitlines() if line.startswith(LOG_LINE)]
        self.assertEqual(len(log_line), 1, text)
        log = log_line[0][len(LOG_LINE):]
        self.assertEqual(os.path.dirname(log), os.path.join(self.app.install_dir, "log"))
        with open(log, encoding="utf-8") as run_log:
            content = run_log.read()
        for named in (source, unplugged, clash):
            self.assertIn(named, content)
        self.assertTrue(os.path.isfile(os.path.join(destination, "資料", "報告.txt")))
        self.assertHistory(source, destination, 1)

    @journey
    def test_19_a_killed_program_takes_its_indicator_with_it(self):
        _, _, main = self.start_with_a_wide_pair()
        with xlib.WindowWatcher(self.display) as watcher:
            self.app.press_button(main, "直ぐに実行")
            wait_until(lambda: [r for r in watcher.records(INDICATOR_TITLE) if r.mapped],
                       UI_WAIT, what="the indicator window")
            self.assertTrue(self.app.indicator_pids())
            os.kill(self.app.pid, signal.SIGKILL)
            self.app.wait_exit(UI_WAIT)
            wait_until(lambda: not self.app.indicator_pids(), INDICATOR_ORPHAN_WAIT,
                       what="the indicator to end with the program")
            wait_until(lambda: all(r.gone for r in watcher.records(INDICATOR_TITLE)), UI_WAIT,
                       what="the indicator window to go")

    @journey
    def test_21_a_drive_not_mounted_at_its_mount_point_is_named_and_nothing_written(self):
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        source = self.folder("写真")
        with open(os.path.join(source, "旅行.txt"), "w", encoding="utf-8") as photo:
            photo.write("旅行")
        point = self.folder("外付けドライブ")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "none", point]).returncode:
            self.skipTest("cannot mount a tmpfs")
        self.addCleanup(subprocess.run, ["umount", "-l", point], stderr=subprocess.DEVNULL)
        self.create_database()
        self.db.add_pair(source, point)
        self.app.start()
        main = self.show_main_window_from_tray()
        self.app.press_button(main, "直ぐに実行")
        self.read_finish_box()
        self.assertTrue(os.path.isfile(os.path.join(point, "写真", "旅行.txt")))

        subprocess.run(["umount", point], check=True)  # the drive is pulled
        self.app.press_button(main, "直ぐに実行")
        text = self.read_finish_box()
        self.assertIn(point + " (コピー先のドライブが見つかりません)", text)
        question = wait_until(
            lambda: next((window for window in self.app.message_boxes()
                          if a11y.find_all(window, lambda n: "別のドライブにあります"
                                           in a11y.name(n))), None),
            UI_WAIT, what="the question whether the destination was moved")
        self.x.screenshot(os.path.join(journeys.context.artifacts, "moved-drive.png"))
        self.app.press_button(question, "いいえ")
        self.assertEqual(os.listdir(point), [], "nothing is written to the system disk")
        self.assertHistory(source, point, 1)


    @journey
    def test_26_a_drive_pulled_during_its_copy_is_named_interrupted_and_gets_no_history(self):
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        source = self.folder("大量のデータ")
        make_wide_tree(source)
        point = self.folder("外付けドライブ")
        # A USB drive: an ext2 image on a loop device, room for the tree's files.
        image = os.path.join(self.work, "usb.img")
        subprocess.run(["truncate", "-s", "300M", image], check=True)
        subprocess.run(["mkfs.ext2", "-q", "-F", "-N", "400000", image], check=True)
        if subprocess.run(["mount", "-o", "loop", image, point]).returncode:
            self.skipTest("cannot mount a loop device")
        self.addCleanup(subprocess.run, ["umount", "-l", point], stderr=subprocess.DEVNULL)
        mail, kept = self.folder("メール"), self.folder("保存先")
        with open(os.path.join(mail, "受信.txt"), "wb") as out:
            out.write(b"mail\n")
        self.create_database()
        self.db.add_pair(source, point)
        self.db.add_pair(mail, kept)
        self.app.start()
        main = self.show_main_window_from_tray()
        with xlib.WindowWatcher(self.display) as watcher:
            self.app.press_button(main, "直ぐに実行")
            wait_until(lambda: [r for r in watcher.records(INDICATOR_TITLE) if r.mapped],
                       UI_WAIT, what="the indicator window")
            wait_until(lambda: os.path.isdir(os.path.join(point, "大量のデータ")), UI_WAIT,
                       what="the copy to begin on the drive")
            subprocess.run(["umount", "-l", point], check=True)  # pulled out mid-run
            text = self.read_finish_box()
        self.assertIn("中断したバックアップが 1 件", text)
        self.assertIn(f"コピー元: {source} / コピー先: {point} (中断)", text)
        self.assertHistory(mail, kept, 1)

    @journey
    def test_27_the_tray_menu_stops_a_long_run_within_two_seconds(self):
        source, destination, main = self.start_with_a_wide_pair()
        with xlib.WindowWatcher(self.display) as watcher:
            self.app.press_button(main, "直ぐに実行")
            wait_until(lambda: [r for r in watcher.records(INDICATOR_TITLE) if r.mapped],
                       UI_WAIT, what="the indicator window")
            popup = self.app.open_tray_menu()
            item = self.app.tray_menu_items(popup)["バックアップを中止"]
            self.assertTrue(a11y.is_enabled(item), "enabled during the run")
            clicked = time.monotonic()
            self.app.click(item)
            text = self.read_finish_box("中止しました")
            stopped_in = time.monotonic() - clicked
        self.assertLess(stopped_in, 2.5, "the run stops within a second or two")
        self.assertIn("中止したバックアップ 1 件", text)
        self.assertEqual(self.db.rows("m_log"), [], "a stopped pair is not a backup")
        self.app.wait_indicator_gone()
        copy = os.path.join(destination, os.path.basename(source))
        self.assertEqual(sorted(os.listdir(destination)),
                         sorted([os.path.basename(source), CHECKSUM_INDEX]),
                         "nothing staged is left behind")
        copied = read_wide_tree(copy)
        self.assertLess(len(copied), len(read_wide_tree(source)), "it stopped before the end")


def read_wide_tree(root):
    """As read_tree, with sizes and times for everything and the content of non-empty files
    (opening every empty file would take longer than copying them)."""
    found = {}
    pending = [root]
    while pending:
        with os.scandir(pending.pop()) as entries:
            for entry in entries:
                relative = os.path.relpath(entry.path, root)
                if entry.is_dir(follow_symlinks=False):
                    found[relative] = "folder"
                    pending.append(entry.path)
                    continue
                state = entry.stat(follow_symlinks=False)
                content = file_state(entry.path)[0] if state.st_size else b""
                found[relative] = (state.st_size, state.st_mtime_ns, content)
    return found


def file_state(path):
    """A file's content and modification time."""
    with open(path, "rb") as data:
        return data.read(), os.fstat(data.fileno()).st_mtime_ns


def make_wide_tree(root):
    """The journeys' usual tree, and beside it many folders of empty files."""
    make_tree(root)
    for folder in range(WIDE_FOLDERS):
        path = os.path.join(root, "多数", f"{folder:03d}")
        os.makedirs(path)
        for number in range(FILES_PER_FOLDER):
            file = os.path.join(path, f"{number:03d}.dat")
            os.close(os.open(file, os.O_CREAT | os.O_WRONLY, 0o644))
            # Settled files: one changed within the last two seconds is dated a step earlier
            # in its copy, so that the next run takes it again.
            os.utime(file, (OLD_TIME, OLD_TIME))
