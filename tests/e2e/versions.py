"""Versions kept in the backup, as a user meets them: a damaged file restored as of before the
run that backed up the damage, a renamed folder followed into the versions, and a source drive
not mounted, which moves nothing; a copy damaged on the backup drive, named and copied again."""

import os
import subprocess
import time

import accessibility as a11y
import journeys
from journeys import FINISHED_TEXT, OLD_TIME, journey, read_tree
from program_life import RUN_WAIT
from tovanel import APPLICATION_TITLE, UI_WAIT
from waiting import wait_until

RESTORE_TITLE = "復元"
OPTIONS_TITLE = "オプション"
VERSIONS_FOLDER = ".tovanel-versions"
VERSIONS_MARK = "TOVANEL-VERSIONS.txt"
STAMP = "%Y-%m-%d_%H%M%S"  # a run folder's name: the run's start
MOMENT = "%Y-%m-%d %H:%M:%S"  # a moment as the restore window shows it
DAY = 24 * 60 * 60
GOOD = "四半期の報告: 売上は前年比 12% 増\n".encode()
DAMAGED = b"\x00\xff\x00\xff damaged by a faulty save \x00\xff"


def write_file(path, content, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(content)
    os.utime(path, (mtime, mtime))


def read_file(path):
    with open(path, "rb") as data:
        return data.read()


def run_folders(versions):
    """The versions folder's run folders, oldest first (names sort as times)."""
    if not os.path.isdir(versions):
        return []
    return sorted(name for name in os.listdir(versions) if name != VERSIONS_MARK)


def moment_of(stamp):
    return time.strftime(MOMENT, time.strptime(stamp, STAMP))


class Versions(journeys.JourneyCase):
    """Kept versions, restored and followed."""

    def start_database(self, source, destination):
        """Tables and one pair; weekly with no weekday never runs by itself."""
        self.db.create_tables()
        self.db.replace_schedule(1, "", "", "12:00:00")
        self.db.add_pair(source, destination)

    def run_console(self, *arguments, status=0):
        """tovanel-run of the installation, without a display; its output lines."""
        env = {k: v for k, v in self.app.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([self.app.console_executable, *arguments], cwd=self.work,
                                env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=RUN_WAIT)
        lines = result.stdout.decode("utf-8").splitlines()
        self.assertEqual(result.returncode, status,
                         f"{arguments}: {lines} {result.stderr.decode('utf-8')}")
        return lines

    def box_reading(self, first_line):
        """A box of the program whose text begins so, and that text."""
        def box():
            for window in self.app.message_boxes():
                labels = a11y.find_all(window, lambda n: a11y.role(n) == "label" and
                                       (a11y.name(n) or "").startswith(first_line))
                if labels:
                    return window, a11y.name(labels[0])
            return None
        return wait_until(box, RUN_WAIT, what=f'a box saying "{first_line}"')

    def answer_box(self, first_line, button="OK", shot=None):
        window, text = self.box_reading(first_line)
        if shot:
            self.screenshot(APPLICATION_TITLE, shot)
        self.app.press_button(window, button)
        wait_until(lambda: window not in self.app.message_boxes(), UI_WAIT,
                   what=f'the box "{first_line}" to close')
        return text

    def screenshot(self, title, name):
        """The program's window of that title as the screen shows it, for a person to look at."""
        window = wait_until(lambda: self.x.visible_windows_named(self.app.pid, title), UI_WAIT,
                            what=f'"{title}" on screen')[0]
        self.x.screenshot(os.path.join(journeys.context.artifacts, f"{name}.png"), window)

    def choose(self, combo, caption):
        """Picks an item of a drop-down list with the mouse."""
        self.app.click(combo)
        items = wait_until(lambda: a11y.find(combo, "list"), UI_WAIT, what="the open list")
        self.app.click(self.app.control(items, "list item", caption))
        wait_until(lambda: a11y.name(combo) == caption, UI_WAIT, what=f'"{caption}" chosen')

    def select_entry(self, window, name):
        table = self.app.list_view(window).queryTable()
        [row] = [r for r in range(table.nRows) if a11y.name(table.getAccessibleAt(r, 0)) == name]
        cell = table.getAccessibleAt(row, 0)
        self.app.click(cell)
        wait_until(lambda: "selected" in a11y.states(cell), UI_WAIT, what=f"{name} selected")

    # --- the journeys ---------------------------------------------------------------------

    @journey
    def test_28_a_damaged_file_is_restored_as_it_was_before_the_run_that_backed_up_the_damage(self):
        source = self.folder("文書")
        destination = self.folder_on_another_file_system("保存先")
        report = os.path.join(source, "報告.txt")
        write_file(report, GOOD, OLD_TIME)
        self.start_database(source, destination)
        self.run_console("--set", "keep-versions=30")
        self.run_console()
        # Damaged by a save yesterday, and backed up by the run after it.
        damaged_at = int(time.time()) - DAY - 3600
        write_file(report, DAMAGED, damaged_at)
        self.run_console()
        versions = os.path.join(destination, VERSIONS_FOLDER)
        [run] = run_folders(versions)
        # A restore keeps what it replaces in a run folder named by its own second; a run a
        # moment before would share the folder, which no user meets who finds the damage a day
        # later. The damaging run's folder is named as if that run had started yesterday.
        yesterday = time.strftime(STAMP, time.localtime(
            time.mktime(time.strptime(run, STAMP)) - DAY))
        os.rename(os.path.join(versions, run), os.path.join(versions, yesterday))
        before_the_run = f"{moment_of(yesterday)} の実行の前"

        self.app.start()
        self.show_main_window_from_tray()
        self.app.choose_menu("実行(&R)", "復元(&E)...")
        window = self.app.wait_window(RESTORE_TITLE)
        pair, moment = a11y.find_all(window, lambda n: a11y.role(n) == "combo box")
        self.assertEqual(a11y.name(pair), f"{source} → {destination}")
        self.assertEqual(a11y.name(moment), "最新のコピー")
        self.app.wait_rows(window, [("報告.txt", time.strftime(MOMENT, time.localtime(damaged_at)),
                                     f"{len(DAMAGED)} バイト", "現在のコピー")])
        self.choose(moment, before_the_run)
        self.app.wait_rows(window, [("報告.txt", time.strftime(MOMENT, time.localtime(OLD_TIME)),
                                     f"{len(GOOD)} バイト", f"{moment_of(yesterday)} の実行で保存")])
        self.screenshot(RESTORE_TITLE, "restore-before-the-run")

        self.select_entry(window, "報告.txt")
        self.app.press_button(window, "元の場所に復元")
        question, text = self.box_reading("元の場所にある 1 件のファイルは")
        self.assertEqual(text, "元の場所にある 1 件のファイルは、復元する版より新しくなっています。"
                               "上書きしますか?\n"
                               "上書きしたファイルの今の内容は、バックアップ先に古い版として残ります。\n"
                               "[いいえ] を選ぶと、それ以外のファイルだけを復元します。")
        self.screenshot(APPLICATION_TITLE, "restore-question")
        answered = int(time.time())
        self.app.press_button(question, "はい")
        done = self.answer_box("復元したファイル")
        finished = time.time()
        self.assertEqual(done, "復元したファイル: 1 件\n"
                               "上書き前の内容をバックアップ先に古い版として残したファイル: 1 件")

        self.assertEqual((read_file(report), os.stat(report).st_mtime), (GOOD, OLD_TIME))
        restores = [name for name in run_folders(versions) if name != yesterday]
        self.assertEqual(len(restores), 1, run_folders(versions))
        restored_at = time.mktime(time.strptime(restores[0], STAMP))
        self.assertTrue(answered <= restored_at <= finished, restores)
        kept = os.path.join(versions, restores[0], "文書", "報告.txt")
        self.assertEqual((read_file(kept), os.stat(kept).st_mtime), (DAMAGED, damaged_at),
                         "the damaged content stays within reach")
        self.app.press_button(window, "閉じる")
        self.app.wait_window_closed(RESTORE_TITLE)

    @journey
    def test_29_a_folder_renamed_in_the_source_moves_its_old_copy_into_the_versions(self):
        source = self.folder("ホーム")
        destination = self.folder_on_another_file_system("保存先")
        tree = {"旅行 2023/札幌.jpg": b"\xff\xd8 sapporo", "旅行 2023/小樽.jpg": b"\xff\xd8 otaru",
                "文書/報告.txt": b"report", "文書/見積.txt": b"estimate",
                "文書/請求.txt": b"invoice", "音楽/曲.mp3": b"ID3 song", "メモ.txt": b"memo"}
        for relative, content in tree.items():
            write_file(os.path.join(source, relative), content, OLD_TIME)
        self.start_database(source, destination)
        self.app.start()

        self.app.choose_tray_item("オプション")
        options = self.app.wait_window(OPTIONS_TITLE)
        follow = self.app.control(options, "check box", "コピー元から消えたファイルを古い版に移す")
        self.assertFalse(a11y.is_enabled(follow), "offered only while old versions are kept")
        self.app.click(self.app.control(options, "check box", "古い版を残す"))
        wait_until(lambda: a11y.is_enabled(follow), UI_WAIT, what="following to be offered")
        self.app.click(follow)
        wait_until(lambda: a11y.is_checked(follow), UI_WAIT, what="following ticked")
        self.app.press_button(options, "OK")
        self.app.wait_window_closed(OPTIONS_TITLE)
        settings = {line.split()[0] for line in self.run_console("--settings")}
        self.assertLessEqual({"keep-versions=30", "follow-source=on"}, settings)

        main = self.show_main_window_from_tray()
        self.app.press_button(main, "直ぐに実行")
        self.assertEqual(self.answer_box(FINISHED_TEXT), FINISHED_TEXT, "nothing to move yet")
        os.rename(os.path.join(source, "旅行 2023"), os.path.join(source, "2023 北海道旅行"))
        self.app.press_button(main, "直ぐに実行")
        text = self.answer_box(FINISHED_TEXT, shot="followed-rename")

        versions = os.path.join(destination, VERSIONS_FOLDER)
        [run] = run_folders(versions)
        self.assertEqual(text, f"{FINISHED_TEXT}\nコピー元から消えた項目 3 件を、古い版としてコピー先の"
                               f"フォルダー {VERSIONS_FOLDER}/{run} に移しました")
        copy = os.path.join(destination, "ホーム")
        self.assertEqual(read_tree(copy), read_tree(source), "the new name, not the old one")
        moved = os.path.join(versions, run, "ホーム")
        self.assertEqual(os.listdir(moved), ["旅行 2023"])
        self.assertEqual(read_tree(os.path.join(moved, "旅行 2023")),
                         read_tree(os.path.join(source, "2023 北海道旅行")))

    @journey
    def test_30_a_source_drive_not_mounted_moves_nothing_out_of_the_backup_and_says_why(self):
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        point = self.folder("USBメモリ")
        # A USB stick: an ext2 image on a loop device, mounted where the pair's source is.
        image = os.path.join(self.work, "usb.img")
        subprocess.run(["truncate", "-s", "8M", image], check=True)
        subprocess.run(["mkfs.ext2", "-q", "-F", image], check=True)
        if subprocess.run(["mount", "-o", "loop", image, point]).returncode:
            self.skipTest("cannot mount a loop device")
        self.addCleanup(subprocess.run, ["umount", "-l", point], stderr=subprocess.DEVNULL)
        for relative in ("写真/海.jpg", "写真/山.jpg", "文書/日記.txt"):
            write_file(os.path.join(point, relative), relative.encode(), OLD_TIME)
        destination = self.folder_on_another_file_system("保存先")
        self.start_database(point, destination)
        self.run_console("--set", "keep-versions=30", "--set", "follow-source=on")
        self.run_console()
        copy = os.path.join(destination, "USBメモリ")
        backed_up = read_tree(copy)
        # The drive's own lost+found is no part of the user's data, and is not copied.
        self.assertEqual(backed_up, {relative: entry for relative, entry in read_tree(point).items()
                                     if not relative.startswith("lost+found")})

        subprocess.run(["umount", point], check=True)  # the stick is pulled
        self.assertEqual(os.listdir(point), [], "the mount point stays, empty")
        lines = self.run_console(status=1)
        self.assertIn("コピー元から消えた項目を古い版に移さなかったバックアップが 1 件あります", lines)
        self.assertIn(f"  コピー元: {point} / コピー先: {destination}: コピー元が空のため、"
                      "コピー元から消えた項目を古い版に移しませんでした "
                      "(ドライブがつながっていないか、フォルダーが空です)", lines)
        self.assertEqual(read_tree(copy), backed_up, "every copy is still there")
        versions = os.path.join(destination, VERSIONS_FOLDER)
        moved = [os.path.join(folder, name) for run in run_folders(versions)
                 for folder, _, names in os.walk(os.path.join(versions, run)) for name in names]
        self.assertEqual(moved, [], "nothing went into the versions")

    @journey
    def test_32_a_byte_flipped_on_the_backup_drive_is_named_and_copied_again(self):
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        point = self.folder("バックアップ用ドライブ")
        # The backup drive: an ext2 image on a loop device, mounted where the pair's destination is.
        image = os.path.join(self.work, "backup.img")
        subprocess.run(["truncate", "-s", "16M", image], check=True)
        subprocess.run(["mkfs.ext2", "-q", "-F", image], check=True)
        if subprocess.run(["mount", "-o", "loop", image, point]).returncode:
            self.skipTest("cannot mount a loop device")
        self.addCleanup(subprocess.run, ["umount", "-l", point], stderr=subprocess.DEVNULL)
        source = self.folder("書類")
        marked = b"".join(b"tovanel-journey-32-%05d;" % i for i in range(400))
        files = {"契約書.pdf": marked, "写真/夏.jpg": b"summer" * 2000, "メモ.txt": b"memo"}
        for relative, content in files.items():
            write_file(os.path.join(source, relative), content, OLD_TIME)
        self.start_database(source, point)
        self.run_console()

        # A bit lost on the drive itself, behind the file system: the copy's time stays.
        subprocess.run(["umount", point], check=True)
        with open(image, "r+b") as disk:
            data = disk.read()
            at = data.find(marked[:4096])
            self.assertGreaterEqual(at, 0, "the copy's data is on the image")
            disk.seek(at + 1000)
            disk.write(bytes([data[at + 1000] ^ 0x01]))
        subprocess.run(["mount", "-o", "loop", image, point], check=True)

        copy = os.path.join(point, "書類", "契約書.pdf")
        lines = self.run_console("--verify", status=1)
        self.assertEqual(lines, [
            f"コピー元: {source} / コピー先: {point}",
            f"  記録と内容が違います: {copy} (次の実行でコピーし直します)",
            "  読み戻したファイル 3 件 (21 KB)、記録どおり 2 件、初めて記録 0 件、問題 1 件"])
        self.run_console()
        with open(copy, "rb") as again:
            self.assertEqual(again.read(), marked, "the next run copied it again")
        self.assertEqual(self.run_console("--verify")[-1],
                         "  読み戻したファイル 3 件 (21 KB)、記録どおり 3 件、初めて記録 0 件、問題 0 件")
