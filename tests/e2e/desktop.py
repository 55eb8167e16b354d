"""A private desktop for the journeys: X server, D-Bus session, accessibility bus, window
manager, tray host and notification daemon, all started here and stopped by process id."""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

from waiting import run, wait_until
import xlib

ATSPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SCREEN = "1280x1024x24"
PR_SET_PDEATHSIG = 1


class Desktop:
    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.home = tempfile.mkdtemp(prefix="tovanel-e2e-home-")
        self.env = None
        self._processes = []  # (name, Popen), in start order

    # --- start and stop -----------------------------------------------------------------

    def start(self):
        try:
            self._start_x_server()
            self._start_session_bus()
            self._start_accessibility_bus()
            self._start_window_manager()
            self._start_tray_host()
            self._start_notification_daemon()
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for name, process in reversed(self._processes):
            stop_process(process)
        self._processes.clear()
        shutil.rmtree(self.home, ignore_errors=True)

    def dead_peers(self):
        """Names of the desktop's processes that have ended on their own."""
        return [name for name, process in self._processes if process.poll() is not None]

    # --- the peers ---------------------------------------------------------------------

    def _spawn(self, name, args, **kwargs):
        log = open(os.path.join(self.log_dir, f"{name}.log"), "wb")
        process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=kwargs.pop("stdout", log),
                                   stderr=log, env=kwargs.pop("env", self.env),
                                   start_new_session=True, preexec_fn=die_with_parent, **kwargs)
        log.close()
        self._processes.append((name, process))
        return process

    def _start_x_server(self):
        # -displayfd: the server picks a free display number and writes it to the pipe.
        read_end, write_end = os.pipe()
        try:
            self._spawn("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                                 "-nolisten", "tcp", "-noreset"],
                        env=dict(os.environ), pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            number = read_line(read_end, timeout=20, what="Xvfb's display number")
        finally:
            if write_end is not None:
                os.close(write_end)
            os.close(read_end)
        runtime_dir = os.path.join(self.home, "runtime")
        os.makedirs(runtime_dir, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "DISPLAY": f":{number}",
            "XDG_RUNTIME_DIR": runtime_dir,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "GSETTINGS_BACKEND": "memory",
            "LC_ALL": "C.UTF-8",
        }
        wait_until(lambda: xlib.can_connect(self.env["DISPLAY"]), 20, what="the X server")

    def _start_session_bus(self):
        read_end, write_end = os.pipe()
        try:
            self._spawn("dbus-session", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         f"--print-address={write_end}"],
                        pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            address = read_line(read_end, timeout=20, what="the session bus address")
        finally:
            if write_end is not None:
                os.close(write_end)
            os.close(read_end)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_accessibility_bus(self):
        # The launcher owns org.a11y.Bus on the session bus and starts the accessibility bus,
        # whose registry daemon is started on demand by that bus.
        self._spawn("at-spi-bus-launcher", [ATSPI_LAUNCHER, "--launch-immediately"])
        wait_until(lambda: self.bus_name_has_owner("org.a11y.Bus"), 20,
                   what="the accessibility bus launcher")
        address = wait_until(self._accessibility_bus_address, 20, what="the accessibility bus")
        self.env["AT_SPI_BUS_ADDRESS"] = address

    def _accessibility_bus_address(self):
        out = run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                   "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env, check=False)
        address = out.strip()
        return address if address.startswith(("unix:", "tcp:")) else None

    def _start_window_manager(self):
        self._spawn("openbox", ["openbox", "--sm-disable"])
        wait_until(lambda: xlib.root_has_property(self.env["DISPLAY"],
                                                  "_NET_SUPPORTING_WM_CHECK"),
                   20, what="openbox")

    def _start_tray_host(self):
        self._spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype",
                               "pixel", "--width", "120", "--height", "32", "--SetDockType",
                               "true", "--transparent", "false", "--tint", "0xc0c0c0"])
        screen_tray = "_NET_SYSTEM_TRAY_S0"
        wait_until(lambda: xlib.selection_owner(self.env["DISPLAY"], screen_tray), 20,
                   what="trayer to own " + screen_tray)

    def _start_notification_daemon(self):
        self._spawn("dunst", ["dunst"])
        wait_until(lambda: self.bus_name_has_owner("org.freedesktop.Notifications"), 20,
                   what="dunst")

    def bus_name_has_owner(self, name):
        out = run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                   f"string:{name}"], env=self.env, check=False)
        return "true" in out


def die_with_parent():
    """Runs in the child before exec: a suite killed outright (a test time-out) takes its
    desktop with it instead of leaving it running."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def read_line(fd, timeout, what):
    """The first line written to a pipe, waiting at most timeout seconds."""
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise TimeoutError(f"timed out after {timeout}s waiting for {what}")
        chunk = os.read(fd, 4096)
        if not chunk:
            raise RuntimeError(f"pipe closed before {what} arrived")
        data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


def stop_process(process, grace=5):
    """Ends a process that this suite started, and the group it leads."""
    if process.poll() is None:
        _signal_group_and_wait(process, signal.SIGTERM, grace)
    _signal_group_and_wait(process, signal.SIGKILL, grace)


def _signal_group_and_wait(process, signum, grace):
    try:
        os.killpg(process.pid, signum)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        pass
