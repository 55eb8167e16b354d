#!/usr/bin/python3
"""The Debian package as a user meets it: made by CPack from the build, checked by lintian,
installed with dpkg into a throwaway root, Tovanel started by its menu entry's command on a
virtual X server with HOME and XDG_DATA_HOME in a temporary folder, tovanel-run finding the same
database, and the package removed again with the user's data left.

    deb_package.py <build-dir>
"""
import os
import pathlib
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
PACKAGE = "tovanel_1.0.0_amd64.deb"
START_WAIT = 20  # seconds for Tovanel to make its database


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="tovanel-deb-"))
        # Other users (the second user below) go through it to the installed programs.
        cls.work.chmod(0o755)
        made = run(["cpack", "-G", "DEB", "-B", str(cls.work / "out")], cwd=BUILD)
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        cls.deb = cls.work / "out" / PACKAGE
        cls.root = cls.work / "root"
        admin = cls.root / "var/lib/dpkg"
        (admin / "info").mkdir(parents=True)
        (admin / "updates").mkdir()
        (admin / "status").touch()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def dpkg(self, *args):
        # The root holds none of the libraries the package depends on: those are this system's.
        done = run(["dpkg", f"--root={self.root}", "--force-not-root", "--force-depends",
                    "--log=/dev/null", *args])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def user_environment(self, home):
        env = {key: value for key, value in os.environ.items()
               if key in ("LANG", "LC_ALL", "DISPLAY", "XAUTHORITY")}
        env.update(HOME=str(home), XDG_DATA_HOME=str(home / "data"),
                   PATH=f"{self.root}/usr/bin:/usr/bin:/bin", QT_QPA_PLATFORM="xcb")
        return env

    def test_package(self):
        self.lintian_finds_no_error()
        self.dpkg("--install", str(self.deb))
        self.files_are_where_promised()
        home = self.work / "home"
        home.mkdir()
        database = home / "data/tovanel/kwbackup.db"
        self.menu_entry_starts_tovanel_with_its_database(home, database)
        self.tovanel_run_finds(self.user_environment(home), database)
        self.a_second_user_gets_their_own()
        self.dpkg("--remove", "tovanel")
        self.assertFalse((self.root / "usr/lib/tovanel").exists(), "the programs are removed")
        self.assertFalse((self.root / "usr/bin/Tovanel").is_symlink())
        self.assertTrue(database.is_file(), "removing the package leaves the user's data")

    def lintian_finds_no_error(self):
        said = run(["lintian", str(self.deb)])
        print("lintian:\n" + (said.stdout or "(nothing)\n") + said.stderr)
        errors = [line for line in said.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertEqual(said.returncode, 0, said.stderr)

    def files_are_where_promised(self):
        usr = self.root / "usr"
        for program in ("Tovanel", "Nubrick", "tovanel-run"):
            path = usr / "lib/tovanel" / program
            self.assertTrue(path.is_file() and os.access(path, os.X_OK), program)
        marker = usr / "lib/tovanel/tovanel-installed"
        self.assertEqual(marker.read_bytes(), b"", "the installed copy's marker")
        for program in ("Tovanel", "tovanel-run"):
            link = usr / "bin" / program
            self.assertEqual(os.readlink(link), f"../lib/tovanel/{program}")
        entry = (usr / "share/applications/tovanel.desktop").read_text()
        self.assertIn("\nName[ja]=ブレヴァロ\n", entry)
        self.assertTrue((usr / "share/icons/hicolor/32x32/apps/tovanel.png").is_file())
        service = (usr / "lib/systemd/user/tovanel-run.service").read_text()
        self.assertIn("\nExecStart=/usr/bin/tovanel-run\n", service)
        self.assertTrue((usr / "lib/systemd/user/tovanel-run.timer").is_file())
        for document in ("share/doc/tovanel/changelog.gz", "share/doc/tovanel/copyright",
                         "share/man/man1/tovanel-run.1.gz", "share/man/man1/Tovanel.1.gz"):
            self.assertTrue((usr / document).is_file(), document)
        self.assertFalse((self.root / "etc/xdg/autostart").exists(), "no autostart is forced")

    def menu_entry_starts_tovanel_with_its_database(self, home, database):
        entry = (self.root / "usr/share/applications/tovanel.desktop").read_text()
        [command] = [line[len("Exec="):] for line in entry.splitlines()
                     if line.startswith("Exec=")]
        arguments = [word for word in shlex.split(command) if not word.startswith("%")]
        with tempfile.TemporaryFile() as log:
            program = subprocess.Popen(arguments, env=self.user_environment(home), cwd=home,
                                       stdout=log, stderr=log)
            try:
                deadline = time.monotonic() + START_WAIT
                while not database.is_file() and program.poll() is None:
                    self.assertLess(time.monotonic(), deadline, "no database was made")
                    time.sleep(0.1)
                self.assertIsNone(program.poll(), "Tovanel ended at its start")
            finally:
                program.send_signal(signal.SIGTERM)
                program.wait(10)
                log.seek(0)
                said = log.read().decode(errors="replace")
        self.assertTrue(database.is_file(), said)
        # Made for the user alone, and nothing beside the installed programs.
        self.assertEqual(database.parent.stat().st_mode & 0o777, 0o700)
        self.assertEqual((home / "data").stat().st_mode & 0o777, 0o700)
        self.assertFalse((self.root / "usr/lib/tovanel/kwbackup.db").exists())

    def tovanel_run_finds(self, env, database):
        said = run(["tovanel-run", "--settings"], env=env)
        self.assertEqual(said.returncode, 0, said.stdout + said.stderr)
        self.assertEqual(said.stdout.splitlines()[-1], f"データベース: {database}")

    def a_second_user_gets_their_own(self):
        """Another user of the machine, whom the programs' folder does not let write: their own
        data folder, which holds no database until their Tovanel makes one."""
        if os.geteuid() != 0:
            return  # this user is the other one
        home = self.work / "other"
        home.mkdir()
        os.chown(home, 65534, 65534)
        said = run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    str(self.root / "usr/bin/tovanel-run"), "--settings"],
                   env=self.user_environment(home))
        self.assertEqual(said.returncode, 2, said.stdout + said.stderr)
        database = home / "data/tovanel/kwbackup.db"
        self.assertEqual(said.stderr, f"データベースがありません: {database}\n")

if __name__ == "__main__":
    unittest.main(verbosity=2)
