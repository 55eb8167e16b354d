"""The user's hands and the window system's view: xdotool for input, xprop and xwininfo for
what the X server knows about windows."""

import re

from waiting import run


class X:
    def __init__(self, env):
        self.env = env

    def _run(self, *args, check=True):
        return run(list(args), env=self.env, check=check)

    # --- input ------------------------------------------------------------------------

    def click_at(self, x, y, button=1):
        self._run("xdotool", "mousemove", str(int(x)), str(int(y)), "click",
                  str(button))

    def click_window(self, window, x, y, button=1):
        """Clicks at a point given relative to a window (also an embedded, child window)."""
        self._run("xdotool", "mousemove", "--window", str(window), str(int(x)),
                  str(int(y)), "click", str(button))

    def key(self, *keys):
        self._run("xdotool", "key", "--clearmodifiers", *keys)

    def type(self, text):
        # xdotool maps characters outside the keyboard map (kana, kanji) to a spare keycode.
        self._run("xdotool", "type", "--clearmodifiers", "--delay", "15", text)

    # --- windows ----------------------------------------------------------------------

    def search(self, *criteria):
        out = self._run("xdotool", "search", *criteria, check=False)
        return [int(line) for line in out.split() if line.isdigit()]

    def visible_windows_of(self, pid):
        return self.search("--all", "--onlyvisible", "--pid", str(pid))

    def visible_windows_named(self, pid, name):
        """The program's viewable windows with that exact title (_NET_WM_NAME, UTF-8)."""
        return [w for w in self.visible_windows_of(pid) if self.name_of(w) == name]

    def active_window(self):
        out = self._run("xdotool", "getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None

    def name_of(self, window):
        out = self._run("xprop", "-id", str(window), "-notype", "_NET_WM_NAME", check=False)
        match = re.search(r'= "(.*)"\s*$', out)
        return match.group(1) if match else None

    def cardinal(self, window, prop):
        out = self._run("xprop", "-id", str(window), "-notype", prop, check=False)
        match = re.search(r"= (\d+)", out)
        return int(match.group(1)) if match else None

    def is_viewable(self, window):
        return "Map State: IsViewable" in self._run("xwininfo", "-id", str(window), check=False)

    def descendants(self, window):
        """Every window below the given one (xwininfo -tree lists them recursively)."""
        out = self._run("xwininfo", "-tree", "-id", str(window), check=False)
        found = re.findall(r"^\s+(0x[0-9a-f]+) ", out, re.MULTILINE)
        return {int(w, 16) for w in found}

    # --- the tray ---------------------------------------------------------------------

    def tray_icons_of(self, pid):
        """The program's icons docked in trayer.

        How the icon is found: trayer is the tray host (owner of _NET_SYSTEM_TRAY_S0); a
        program docks its icon by asking trayer to embed (XEmbed) one of its own small
        windows, which trayer reparents into a socket window of its panel. So the icon is the
        viewable window that carries the program's _NET_WM_PID and lies below one of trayer's
        windows (xdotool search --class trayer, then xwininfo -tree)."""
        docked = set()
        for host in self.search("--class", "trayer"):
            docked |= self.descendants(host)
        return [w for w in self.visible_windows_of(pid) if w in docked]

    def screenshot(self, path, window="root"):
        self._run("import", "-window", str(window), path)

