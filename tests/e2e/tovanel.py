"""One installed copy of the programs, started and driven as a user would, and read back from
outside: the window system, the accessibility tree, the database file, the file system."""

import os
import shutil
import signal
import sqlite3
import subprocess

import accessibility as a11y
from desktop import die_with_parent
from waiting import wait_until

MAIN_TITLE = "Brevalo 「データバックアップ」"
TARGET_LIST_TITLE = "バックアップ設定（対象リスト）"
PICK_FOLDER_TITLE = "フォルダ選択"
CONFIRM_TITLE = "確認ダイアログ"
SCHEDULE_TITLE = "バックアップスケジュール作成"
HISTORY_TITLE = "バックアップ履歴の表示"
INDICATOR_TITLE = "バックアップ実行中"
APPLICATION_TITLE = "Tovanel"

# A folder name with a blank and Japanese characters: the database must appear beside the
# executable wherever that is.
INSTALL_FOLDER = "バックアップ ツール"

CREATE_STATEMENTS = {
    "m_schedule": "Create table m_schedule (bk_type Int,bk_week Text,bk_month Text,bk_time Time)",
    "m_log": "Create table m_log (target_folder Text,bkup_folder Text,bkup_date Datetime)",
    "m_bkup": "Create table m_bkup (target_folder Text, bkup_folder Text)",
}

UI_WAIT = 15  # seconds a window, a row or a text gets to appear

# Root without capabilities: file permissions bind it like any user, while it keeps its
# session bus, accessibility bus and X server, which only accept the same user.
WITHOUT_CAPABILITIES = ("setpriv", "--inh-caps=-all", "--ambient-caps=-all",
                        "--bounding-set=-all", "--")


def cp932(text):
    return text.encode("cp932")


def decoded(value):
    return value.decode("cp932") if isinstance(value, bytes) else value


class Database:
    """The settings file, read and written as another program would (text as code page 932)."""

    def __init__(self, path):
        self.path = path

    def exists(self):
        return os.path.exists(self.path)

    def _connect(self):
        connection = sqlite3.connect(self.path, timeout=5)
        connection.text_factory = bytes
        return connection

    def query(self, sql, *params):
        connection = self._connect()
        try:
            return [tuple(decoded(v) for v in row) for row in connection.execute(sql, params)]
        finally:
            connection.close()

    def execute(self, *statements):
        """Runs (sql, params) pairs in one transaction."""
        connection = self._connect()
        try:
            with connection:
                for sql, params in statements:
                    connection.execute(sql, params)
        finally:
            connection.close()

    def rows(self, table):
        return self.query(f"select * from {table}")

    def schema(self):
        return dict(self.query("select name, sql from sqlite_master where type = 'table'"))

    def create_tables(self):
        self.execute(*[(sql, ()) for sql in CREATE_STATEMENTS.values()])

    # Code page 932 bytes go in as text, as the program writes them: bound as bytes alone they
    # would be blobs, which no text parameter of the program's statements ever equals.
    def add_pair(self, source, destination):
        self.execute(("insert into m_bkup values (cast(? as text), cast(? as text))",
                      (cp932(source), cp932(destination))))

    def replace_schedule(self, kind, week, month, at):
        self.execute(("delete from m_schedule", ()),
                     ("insert into m_schedule values (?, cast(? as text), cast(? as text), "
                      "cast(? as text))", (kind, cp932(week), cp932(month), cp932(at))))


class Tovanel:
    """A fresh installation of Tovanel and Nubrick side by side, and the running program."""

    def __init__(self, bin_dir, work_dir, desktop_env, x, access):
        self.work_dir = work_dir
        self.install_dir = os.path.join(work_dir, INSTALL_FOLDER)
        os.makedirs(self.install_dir)
        for program in ("Tovanel", "Nubrick", "tovanel-run"):
            shutil.copy2(os.path.join(bin_dir, program), self.install_dir)
        self.executable = os.path.join(self.install_dir, "Tovanel")
        self.console_executable = os.path.join(self.install_dir, "tovanel-run")
        self.database = Database(os.path.join(self.install_dir, "kwbackup.db"))
        self.log_path = os.path.join(work_dir, "tovanel.log")
        self.x = x
        self.a11y = access
        self.process = None
        self.env = dict(desktop_env)
        # Qt 6.4 takes AT_SPI_BUS_ADDRESS as a shortcut and then never registers with the
        # accessibility registry; without it Qt asks the session bus, which works.
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        self.env.pop("LC_ALL", None)
        self.env.update({
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_QPA_PLATFORM": "xcb",
            # Japanese regional settings: dates 2024/05/01, times 9:05:00.
            "LANG": "ja_JP.UTF-8",
        })

    # --- the process ------------------------------------------------------------------

    def start_again(self):
        """Starts the installation's program once more, as a user would while it runs, and
        returns that process, which ends by itself."""
        with open(self.log_path, "ab") as log:
            return subprocess.Popen([self.executable], cwd=self.work_dir,
                                    env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    start_new_session=True, preexec_fn=die_with_parent)

    def move_indicator_to_current_folder(self):
        """Takes Nubrick out of the installation to where the program must not look for it."""
        shutil.move(os.path.join(self.install_dir, "Nubrick"), self.work_dir)

    def make_install_folder_read_only(self):
        os.chmod(self.install_dir, 0o555)

    def start(self, capabilities=True):
        """Starts the program and waits for its tray icon; without capabilities, the program
        meets file permissions as an ordinary user does."""
        prefix = () if capabilities else WITHOUT_CAPABILITIES
        with open(self.log_path, "ab") as log:
            # Started from elsewhere: Nubrick must be found beside the executable, not in the
            # current directory.
            self.process = subprocess.Popen([*prefix, self.executable], cwd=self.work_dir,
                                            env=self.env,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            start_new_session=True, preexec_fn=die_with_parent)
        self.wait_tray_icon()
        wait_until(lambda: self.a11y.application(self.pid), UI_WAIT,
                   what="Tovanel in the accessibility registry")
        return self

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            self.process.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        """Ends what this installation started: the program and any indicator of its own."""
        if self.running():
            try:
                os.killpg(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            if not self.wait_exit(5):
                os.killpg(self.pid, signal.SIGKILL)
                self.wait_exit(5)
        for pid in self.indicator_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def indicator_pids(self):
        """Running Nubrick processes of this installation."""
        return self.pids_of("Nubrick")

    def program_pids(self):
        """Running Tovanel processes of this installation."""
        return self.pids_of("Tovanel")

    def pids_of(self, program):
        """Running processes of one of this installation's programs (by the executable's path)."""
        own = os.path.realpath(os.path.join(self.install_dir, program))
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink(f"/proc/{entry}/exe") == own:
                        pids.append(int(entry))
                except OSError:
                    pass
        return pids

    def child_pids(self):
        """The program's child processes, those that ended but are not reaped included."""
        children = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as stat:
                        # pid (name) state ppid ...: the name may hold blanks and brackets.
                        fields = stat.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == self.pid:
                    children.append(int(entry))
        return children

    def wait_indicator_gone(self):
        wait_until(lambda: not self.indicator_pids(), UI_WAIT, what="Nubrick to end")

    # --- tray icon --------------------------------------------------------------------

    def wait_tray_icon(self):
        return wait_until(lambda: self.x.tray_icons_of(self.pid), UI_WAIT,
                          what="Tovanel's icon in the tray")[0]

    def click_tray_icon(self, button=1):
        icon = self.wait_tray_icon()
        self.x.click_window(icon, 8, 8, button)

    def open_tray_menu(self):
        self.a11y.forget_popups()
        self.click_tray_icon(button=3)
        return wait_until(lambda: self.a11y.popup_of(self.pid), UI_WAIT, what="the tray menu")

    def tray_menu_items(self, popup):
        return {a11y.name(item): item for item in a11y.children(popup)}

    def choose_tray_item(self, caption, popup=None):
        """Picks an item of the tray menu, opening the menu unless it is open already."""
        popup = popup or self.open_tray_menu()
        item = self.tray_menu_items(popup).get(caption)
        if item is None:
            raise AssertionError(f'the tray menu has no item "{caption}": '
                                 f"{list(self.tray_menu_items(popup))}")
        self.click(item)
        wait_until(lambda: not a11y.is_showing(popup), UI_WAIT, what="the tray menu to close")

    # --- windows ----------------------------------------------------------------------

    def window(self, title, showing=True):
        return self.a11y.top_level(self.pid, title, showing)

    def wait_window(self, title):
        return wait_until(lambda: self.window(title), UI_WAIT, what=f'the window "{title}"')

    def wait_window_closed(self, title):
        wait_until(lambda: self.window(title) is None and not self.x.visible_windows_named(self.pid, title),
                   UI_WAIT, what=f'the window "{title}" to close')

    def main_window_viewable(self):
        return bool(self.x.visible_windows_named(self.pid, MAIN_TITLE))

    def viewable_windows(self):
        """The program's viewable windows other than its tray icon."""
        icons = set(self.x.tray_icons_of(self.pid))
        return [w for w in self.x.visible_windows_of(self.pid) if w not in icons]

    def close_window(self, title):
        """Closes a window as its close box does: the window manager's close (Alt+F4)."""
        window = wait_until(lambda: self.x.visible_windows_named(self.pid, title), UI_WAIT,
                            what=f'"{title}" on screen')[0]
        wait_until(lambda: self.x.active_window() == window, UI_WAIT,
                   what=f'"{title}" to be the active window')
        self.x.key("alt+F4")
        self.wait_window_closed(title)

    def click(self, node):
        x, y = a11y.center(node)
        self.x.click_at(x, y)

    def control(self, window, role_name, caption):
        node = a11y.find(window, role_name, caption)
        if node is None:
            raise AssertionError(f'no {role_name} "{caption}" in "{a11y.name(window)}"')
        return node

    def press_button(self, window, caption):
        self.click(self.control(window, "push button", caption))

    def choose_menu(self, menu_caption, item_caption):
        """Picks an item of the main window's menu bar with the mouse."""
        main = self.wait_window(MAIN_TITLE)
        bar = a11y.find(main, "menu bar")
        menu = self.control(bar, "menu item", a11y.without_mnemonic(menu_caption))
        self.click(menu)
        item_name = a11y.without_mnemonic(item_caption)
        item = wait_until(lambda: a11y.find(menu, "menu item", item_name), UI_WAIT,
                          what=f'"{item_name}" in the open menu')
        self.click(item)

    def status_line(self):
        """The text of the main window's status bar (its label StatusPanel)."""
        main = self.window(MAIN_TITLE, showing=False)
        bar = main and a11y.find(main, "status bar", showing=False)
        label = bar and a11y.find(bar, "label", showing=False)
        return None if not label else a11y.text(label)

    def wait_status_line(self, expected):
        seen = []

        def matches():
            seen.append(self.status_line())
            return seen[-1] == expected
        try:
            wait_until(matches, UI_WAIT, what=f'the status line "{expected}"')
        except TimeoutError:
            raise AssertionError(f'status line is {seen[-1]!r}, expected {expected!r}') from None

    # --- message boxes ----------------------------------------------------------------

    def message_boxes(self):
        """The program's showing boxes titled with the application title."""
        app = self.a11y.application(self.pid)
        return [window for window in (a11y.children(app) if app else [])
                if a11y.name(window) == APPLICATION_TITLE and a11y.is_showing(window)]

    def message_box(self, message):
        """A box of the program titled with the application title that shows the message."""
        for window in self.message_boxes():
            if a11y.find(window, "label", message):
                return window
        return None

    def wait_message_box(self, message, timeout=UI_WAIT):
        return wait_until(lambda: self.message_box(message), timeout,
                          what=f'the message box "{message}"')

    # --- list views -------------------------------------------------------------------

    @staticmethod
    def list_view(window):
        view = a11y.find(window, "tree") or a11y.find(window, "tree table")
        if view is None:
            raise AssertionError(f'no list view in "{a11y.name(window)}"')
        return view

    def rows(self, window):
        """The rows of the window's list view, each a tuple of its cell texts."""
        view = self.list_view(window)
        table = view.queryTable()
        return [tuple(a11y.name(table.getAccessibleAt(r, c)) for c in range(table.nColumns))
                for r in range(table.nRows)]

    def wait_rows(self, window, expected):
        seen = []

        def matches():
            seen.append(a11y.safe(lambda: self.rows(window)))
            return seen[-1] == expected
        try:
            wait_until(matches, UI_WAIT, what="the list rows")
        except TimeoutError:
            raise AssertionError(f"list shows {seen[-1]!r}, expected {expected!r}") from None

    def click_row(self, window, row):
        table = self.list_view(window).queryTable()
        self.click(table.getAccessibleAt(row, 0))

    # --- text boxes -------------------------------------------------------------------

    def replace_text(self, box, value):
        """Clicks into a text box, selects what it holds and types the new text."""
        self.click(box)
        wait_until(lambda: "focused" in a11y.states(box), UI_WAIT, what="the text box's focus")
        self.x.key("ctrl+a")
        self.x.type(value)
        wait_until(lambda: a11y.text(box) == value, UI_WAIT,
                   what=f"the text box to read {value!r} (it reads {a11y.text(box)!r})")

