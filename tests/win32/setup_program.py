"""The Windows setup under Wine, in a prefix of its own made afresh: a silent install puts the
programs, the Start-menu shortcuts, the uninstall entry and the start with Windows where promised;
the installed Tovanel writes its database in the user's data folder; while it runs, neither the
setup nor the uninstaller touches its folder; an upgrade replaces the programs and keeps the
database; the silent uninstall removes everything else and keeps the database, and removes it too
when asked with /REMOVEDATA."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

UNINSTALL_KEY = r"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tovanel"
RUN_KEY = r"Software\\Microsoft\\Windows\\CurrentVersion\\Run"
PROGRAMS = ("Nubrick.exe", "Tovanel.exe", "tovanel-run.exe")
SHORTCUTS = ("Tovanel.lnk", "Tovanel のアンインストール.lnk")


class Failure(Exception):
    pass


class Prefix:
    """A Wine prefix made as scripts/wine-test makes its own. The Linux menu entries Wine makes for
    the shortcuts go into the test's folder, not the user's desktop."""

    def __init__(self, folder):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.path = os.path.join(folder, "wineprefix")
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=",
                        LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8",
                        XDG_DATA_HOME=os.path.join(folder, "data"),
                        XDG_CONFIG_HOME=os.path.join(folder, "config"),
                        XDG_CACHE_HOME=os.path.join(folder, "cache"))
        self.run("wineboot", "-i")
        self.wine("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                  "/t", "REG_DWORD", "/d", "0", "/f")
        self.wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f")
        self.settle()
        users = os.path.join(self.path, "drive_c", "users")
        self.user = next(name for name in os.listdir(users) if name != "Public")
        self.home = os.path.join(users, self.user)

    def run(self, *command, timeout=120):
        done = subprocess.run(command, env=self.env, capture_output=True, timeout=timeout)
        return done.returncode

    def wine(self, *command, timeout=120):
        return self.run("wine", *command, timeout=timeout)

    def start(self, *command):
        return subprocess.Popen(("wine",) + command, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def settle(self):
        """Waits for every process of the prefix; the registry is then written to its files."""
        self.run("wineserver", "-w")

    def windows_path(self, *parts):
        return "\\".join(("C:", "users", self.user) + parts)

    def registry(self, key):
        """The values of an HKCU key as user.reg holds them, or None where the key is not."""
        with open(os.path.join(self.path, "user.reg"), encoding="utf-8") as hive:
            text = hive.read()
        found = re.search(r"^\[" + re.escape(key) + r"\][^\n]*\n(.*?)(?:\n\n|\Z)", text,
                          re.M | re.S)
        if not found:
            return None
        values = {}
        for line in found.group(1).splitlines():
            string = re.match(r'^"([^"]*)"="(.*)"$', line)
            dword = re.match(r'^"([^"]*)"=dword:([0-9a-f]{8})$', line)
            if string:
                values[string.group(1)] = unescape(string.group(2))
            elif dword:
                values[dword.group(1)] = int(dword.group(2), 16)
        return values


def unescape(value):
    """user.reg's escapes: a backslash before a backslash or a quote, \\x and hex digits for
    other characters."""
    return re.sub(r'\\x([0-9a-f]{1,4})|\\(.)',
                  lambda m: chr(int(m.group(1), 16)) if m.group(1) else m.group(2), value)


def digest(path):
    with open(path, "rb") as content:
        return hashlib.sha256(content.read()).hexdigest()


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def expect(condition, message):
    if not condition:
        raise Failure(message)


def check_installed(prefix, setup_package, version):
    folder = os.path.join(prefix.home, "AppData", "Local", "Programs", "Tovanel")
    for program in PROGRAMS:
        installed = os.path.join(folder, program)
        expect(os.path.isfile(installed)
               and digest(installed) == digest(os.path.join(setup_package, program)),
               f"{program} is not installed as built")
    expect(os.path.isfile(os.path.join(folder, "Uninstall.exe")), "no uninstaller")
    expect(os.path.getsize(os.path.join(folder, "tovanel-installed")) == 0,
           "the installed folder is not marked")
    menu = os.path.join(prefix.home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                        "Programs", "Tovanel")
    for shortcut, target in zip(SHORTCUTS, ("Tovanel.exe", "Uninstall.exe")):
        path = os.path.join(menu, shortcut)
        expect(os.path.isfile(path), f"no shortcut {shortcut}")
        with open(path, "rb") as link:
            content = link.read()
        target_path = prefix.windows_path("AppData", "Local", "Programs", "Tovanel", target)
        expect(target_path.encode("utf-16-le") in content or target_path.encode("cp932") in content,
               f"{shortcut} does not lead to {target}")
    installed = prefix.windows_path("AppData", "Local", "Programs", "Tovanel")
    size = sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder)) // 1024
    values = prefix.registry(UNINSTALL_KEY) or {}
    expected = {
        "DisplayName": "Tovanel",
        "DisplayVersion": version,
        "Publisher": "The Tovanel developers",
        "DisplayIcon": installed + r"\Tovanel.exe,0",
        "InstallLocation": installed,
        "UninstallString": f'"{installed}\\Uninstall.exe"',
        "QuietUninstallString": f'"{installed}\\Uninstall.exe" /S',
        "NoModify": 1,
        "NoRepair": 1,
    }
    for name, value in expected.items():
        expect(values.get(name) == value, f"the uninstall entry's {name} is {values.get(name)!r}")
    expect(abs(values.get("EstimatedSize", 0) - size) <= 4,
           f"the uninstall entry's size is {values.get('EstimatedSize')} KB, not {size}")
    return folder


def journey(prefix, setup, setup_package, version):
    expect(prefix.wine(setup, "/S") == 0, "the silent install failed")
    prefix.settle()
    folder = check_installed(prefix, setup_package, version)
    tovanel = prefix.windows_path("AppData", "Local", "Programs", "Tovanel", "Tovanel.exe")
    expect((prefix.registry(RUN_KEY) or {}).get("Tovanel") == f'"{tovanel}"',
           "Tovanel does not start with Windows")

    # The installed program, writable as its folder is, keeps its database in the user's folder.
    windows_folder = prefix.windows_path("AppData", "Local", "Programs", "Tovanel")
    data = os.path.join(prefix.home, "AppData", "Local", "Tovanel")
    database = os.path.join(data, "kwbackup.db")
    old_program = os.path.join(folder, "Nubrick.exe")
    with open(old_program, "wb") as older:
        older.write(b"an older version")
    program = prefix.start(tovanel)
    try:
        expect(wait_for(lambda: os.path.isfile(database), 30),
               "the installed Tovanel wrote no kwbackup.db in %LOCALAPPDATA%\\Tovanel")
        expect(not os.path.exists(os.path.join(folder, "kwbackup.db")),
               "the installed Tovanel wrote its database beside itself")
        # Neither replaces nor removes the files of a running program; the uninstaller runs in
        # place (_?=) so that its status is the one seen here.
        expect(prefix.wine(setup, "/S") == 2, "the setup did not stop for the running Tovanel")
        uninstall = prefix.wine(os.path.join(folder, "Uninstall.exe"), "/S", "_?=" + windows_folder)
        expect(uninstall == 2,
               "the uninstaller did not stop for the running Tovanel")
        with open(old_program, "rb") as older:
            expect(older.read() == b"an older version",
                   "files were replaced under a running Tovanel")
        expect(os.path.isfile(os.path.join(folder, "Tovanel.exe")),
               "files were removed under a running Tovanel")
        # Asked to end as its tray menu's 終了 asks it.
        prefix.wine("taskkill", "/IM", "Tovanel.exe")
        program.wait(timeout=30)
    finally:
        if program.poll() is None:
            program.kill()
    log = os.path.join(data, "log", "run-2026-12-16-134500.log")
    os.makedirs(os.path.dirname(log), exist_ok=True)
    with open(log, "w") as run_log:
        run_log.write("a run")
    settings = digest(database)

    # An upgrade with the start with Windows turned off since: it stays off.
    prefix.wine("reg", "delete", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run",
                "/v", "Tovanel", "/f")
    expect(prefix.wine(setup, "/S") == 0, "the upgrade failed")
    prefix.settle()
    check_installed(prefix, setup_package, version)
    expect("Tovanel" not in (prefix.registry(RUN_KEY) or {}),
           "the upgrade turned the start with Windows on")
    expect(digest(database) == settings and os.path.isfile(log),
           "the upgrade changed the database or the log")

    # The uninstaller copies itself aside and runs from there: settle waits for that copy.
    menu = os.path.join(prefix.home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                        "Programs", "Tovanel")
    prefix.wine(os.path.join(folder, "Uninstall.exe"), "/S")
    prefix.settle()
    expect(not os.path.exists(folder), "the installed folder is still there")
    expect(not os.path.exists(menu), "the Start-menu folder is still there")
    expect(prefix.registry(UNINSTALL_KEY) is None, "the uninstall entry is still there")
    expect(digest(database) == settings and os.path.isfile(log),
           "the uninstall removed the database or the log")

    expect(prefix.wine(setup, "/S") == 0, "the install after the uninstall failed")
    prefix.settle()
    expect("Tovanel" in (prefix.registry(RUN_KEY) or {}),
           "a fresh install after an uninstall does not start with Windows")
    prefix.wine(os.path.join(folder, "Uninstall.exe"), "/S", "/REMOVEDATA")
    prefix.settle()
    expect(not os.path.exists(data), "/REMOVEDATA left the user's data folder")
    expect(not os.path.exists(folder), "the installed folder is still there after /REMOVEDATA")
    expect("Tovanel" not in (prefix.registry(RUN_KEY) or {}), "the uninstall left the Run value")


def main(build, version):
    setup = os.path.join(build, f"Tovanel-{version}-setup.exe")
    folder = os.path.join(build, "setup-test")
    prefix = Prefix(folder)
    try:
        journey(prefix, setup, os.path.join(build, "package"), version)
    except Failure as failure:
        print("FAILED:", failure, "(the prefix is kept in", folder + ")")
        return 1
    finally:
        prefix.run("wineserver", "-k")
    # A prefix takes some 700 MB.
    shutil.rmtree(folder)
    print("installed, upgraded and uninstalled as promised")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
