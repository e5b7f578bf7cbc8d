#!/usr/bin/python3
"""The real application as a screen reader reads it: its accessible tree on an AT-SPI bus.

Folioscope runs on an X display of its own (Xvfb, with openbox to give windows the focus)
and a session bus of its own, with Qt's accessibility switched on, and is driven with the
keyboard (xdotool) as a person without a mouse drives it. The tree is read with pyatspi.

    accessible_tree_test.py [unittest options] CONTENTS   (the bundle's Contents folder)
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CONTENTS = os.path.abspath(sys.argv.pop()) if len(sys.argv) > 1 else ""

# Roles of what a person works or reads: each needs a name of its own. Layout boxes
# (fillers, panels), separators and the menu bar, a box of named menus, have none to give.
UNNAMED_ROLES = {"filler", "panel", "layered pane", "separator", "menu bar", "application"}


def wait_for(condition, seconds=20.0, step=0.05):
    """The condition's first true value within the time, else None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


class Desktop:
    """A display, a window manager, a session bus and Folioscope on them, in a folder."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="folioscope-a11y-")
        self.processes = []
        try:
            self.set_up()
        except BaseException:
            self.close()
            raise

    def set_up(self):
        home = os.path.join(self.folder, "home")
        run = os.path.join(self.folder, "run")
        os.makedirs(home)
        os.makedirs(run, mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                                 "NO_AT_BRIDGE", "QT_QPA_PLATFORM", "DISPLAY")}
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_RUNTIME_DIR=run, TMPDIR=self.folder,
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                        QT_ACCESSIBILITY="1")
        read, write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as display:
            self.env["DISPLAY"] = ":" + display.readline().strip()
        self.start(["openbox"])
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                          "--address=unix:path=" + os.path.join(self.folder, "bus")],
                         stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        # The accessibility bus, as a desktop session starts it before any application.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env,
                       check=True, capture_output=True, timeout=30)
        bin_dir = os.path.join(CONTENTS, "bin")
        self.send = os.path.join(bin_dir, "folioscope-send")
        self.start([os.path.join(bin_dir, "folioscope")], cwd=self.folder)
        if not wait_for(lambda: self.run_send("--timeout", "1", "oapp").returncode == 0, 30):
            raise RuntimeError("Folioscope did not answer on its bus in 30 s")

    def start(self, argv, **options):
        log = open(os.path.join(self.folder, os.path.basename(argv[0]) + ".log"), "ab")
        options.setdefault("stdout", log)
        process = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stderr=log,
                                   start_new_session=True, **options)
        log.close()
        self.processes.append(process)
        return process

    def run_send(self, *args):
        return subprocess.run([self.send, *args], env=self.env, cwd=self.folder,
                              capture_output=True, timeout=120)

    def keys(self, *keys):
        """Types keys into the window that has the focus, one after the other."""
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=self.env,
                           check=True)
            time.sleep(0.15)

    def close(self):
        if len(self.processes) > 3:
            self.run_send("--timeout", "10", "quit")
        # Each started in a session of its own: its group takes the services it started.
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def walk(node, depth=0):
    """Every object below node (node included), with its depth."""
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def describe(node):
    return "%s %r" % (node.getRoleName(), node.name)


class AccessibleTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        try:
            cls.find_application()
        except BaseException:
            cls.desktop.close()
            raise

    @classmethod
    def find_application(cls):
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = cls.desktop.env["DISPLAY"]
        global pyatspi
        import pyatspi  # after the bus is ours: it connects to the bus it finds
        cls.app = wait_for(cls.application, 30)
        if not cls.app:
            raise RuntimeError("Folioscope never showed in the accessible tree")
        cls.console = wait_for(lambda: cls.window("frame", "Folioscope"))
        if not cls.console:
            raise RuntimeError("the console never showed in the accessible tree")
        def activated():
            found = subprocess.run(["xdotool", "search", "--name", "^Folioscope$"],
                                   env=cls.desktop.env, capture_output=True, text=True,
                                   timeout=30)
            for window in found.stdout.split():
                subprocess.run(["xdotool", "windowactivate", window], env=cls.desktop.env,
                               capture_output=True, timeout=30)
            return wait_for(lambda: "active" in states(cls.console), 2)
        if not wait_for(activated, 60, 0.5):
            raise RuntimeError("the console never became the active window")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    @classmethod
    def application(cls):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "Folioscope":
                return app
        return None

    @classmethod
    def window(cls, role, name=None):
        for i in range(cls.app.childCount):
            w = cls.app.getChildAtIndex(i)
            if w is not None and w.getRoleName() == role and (name is None or w.name == name):
                if "showing" in states(w):
                    return w
        return None

    def dump(self, node):
        return "\n".join("  " * d + describe(n) for n, d in walk(node))

    def unnamed(self, window, shown_only=True):
        """The objects of window (those shown, unless all are asked for) that lack a name or
        a role."""
        return [describe(n) for n, _ in walk(window)
                if (not shown_only or "showing" in states(n))
                and n.getRoleName() not in UNNAMED_ROLES
                and (not n.name.strip() or n.getRoleName() == "unknown")]

    def focused(self, window):
        return [describe(n) for n, _ in walk(window) if "focused" in states(n)]

    def open_dialog(self, *keys):
        self.desktop.keys(*keys)
        dialog = wait_for(lambda: self.window("dialog"), 20)
        self.assertIsNotNone(dialog, "no dialog came up for %s" % (keys,))
        return dialog

    def close_dialog(self):
        self.desktop.keys("Escape")
        self.assertTrue(wait_for(lambda: not self.window("dialog"), 20))

    def test_the_console_is_a_log_named_console(self):
        logs = [n for n, _ in walk(self.console) if n.getRoleName() == "terminal"]
        self.assertEqual([n.name for n in logs], ["Console"])
        self.assertIn("read only", states(logs[0]))

    def test_every_window_names_what_it_shows(self):
        # The console's menus too, closed as they are.
        self.assertEqual(self.unnamed(self.console, shown_only=False), [],
                         self.dump(self.console))
        for name, keys, tabs in (("Folioscope Preferences", ["ctrl+comma"], 5),
                                 ("Run a Ghostscript Command", ["alt+c", "c"], 1),
                                 ("Merge PDF Files", ["alt+c", "m"], 1),
                                 ("About Folioscope", ["alt+i", "a"], 1)):
            dialog = self.open_dialog(*keys)
            try:
                self.assertEqual(dialog.name, name)
                self.assertEqual(len(self.focused(dialog)), 1,
                                 "%s: %s" % (name, self.focused(dialog)))
                for tab in range(tabs):
                    if tab:
                        self.desktop.keys("ctrl+Tab")
                    self.assertEqual(self.unnamed(dialog), [],
                                     "%s, tab %d:\n%s" % (name, tab + 1, self.dump(dialog)))
            finally:
                self.close_dialog()

    def test_a_working_folder_is_a_named_field_that_takes_the_focus(self):
        for keys, tabs in ((["alt+c", "c"], 1), (["alt+c", "m"], 2)):
            dialog = self.open_dialog(*keys)
            try:
                self.desktop.keys(*["Tab"] * tabs)
                self.assertEqual(self.focused(dialog), ["text 'Working folder:'"])
                field = [n for n, _ in walk(dialog) if "focused" in states(n)][0]
                self.assertIn("read only", states(field))
                # No folder chosen yet: the home folder.
                self.assertEqual(field.queryText().getText(0, -1), self.desktop.env["HOME"])
            finally:
                self.close_dialog()

    def test_show_debug_messages_is_a_toggle_on_and_off(self):
        items = [n for n, _ in walk(self.console) if n.name == "Show Debug Messages"]
        self.assertEqual([n.getRoleName() for n in items], ["check box"])
        self.assertNotIn("checked", states(items[0]))

    def test_the_progress_bar_has_the_pages_as_its_value_during_a_job(self):
        pages = os.path.join(self.desktop.folder, "pages.pdf")
        # Forty pages of thousands of strokes: a few seconds for Ghostscript to rewrite.
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                        "-sOutputFile=" + pages, "-c",
                        "1 1 40 { pop 0 1 40000 { dup 100 mod 5 mul 50 add exch 37 mul 500 mod"
                        " 50 add moveto 3 3 rlineto stroke } for showpage } for"],
                       check=True, timeout=120)
        job = subprocess.Popen([self.desktop.send, "cdoc", pages, pages + ".ps"],
                               env=self.desktop.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        try:
            def sheet_with_value():
                sheet = self.window("dialog", "Folioscope is working")
                bars = [n for n, _ in walk(sheet) if n.getRoleName() == "progress bar"] \
                    if sheet else []
                return (sheet, bars[0]) if bars and bars[0].queryValue().currentValue >= 1 \
                    else None
            seen = wait_for(sheet_with_value, 60, 0.1)
            self.assertIsNotNone(seen, "the sheet's bar never had a value")
            sheet, bar = seen
            self.assertEqual(bar.name, "Progress")
            self.assertEqual(bar.queryValue().maximumValue, 40)
            self.assertTrue(1 <= bar.queryValue().currentValue <= 40)
            self.assertEqual(self.unnamed(sheet), [], self.dump(sheet))
        finally:
            self.assertEqual(job.wait(timeout=120), 0)

    def test_a_jobs_log_comes_in_one_announcement(self):
        from gi.repository import GLib
        inserted = []

        def heard(event):
            if event.source.getRoleName() == "terminal":
                inserted.append(event.any_data)

        pyatspi.Registry.registerEventListener(heard, "object:text-changed:insert")
        try:
            job = subprocess.Popen([self.desktop.send, "exec", "seq 1 100000"],
                                   env=self.desktop.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            context = GLib.MainContext.default()
            while job.poll() is None or context.pending():
                context.iteration(False)
                time.sleep(0.01)
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                context.iteration(False)
                time.sleep(0.01)
        finally:
            pyatspi.Registry.deregisterEventListener(heard, "object:text-changed:insert")
        self.assertEqual(job.returncode, 0)
        # Qt sends the text as the view holds it, lines parted by line separators.
        inserted = [t.replace("\u2028", "\n").replace("\u2029", "\n") for t in inserted]
        # The command's line when it starts, then its log (more than half a megabyte) with the
        # closing lines.
        self.assertEqual(len(inserted), 2, [t[:60] for t in inserted])
        self.assertIn("Processing: seq 1 100000", inserted[0])
        self.assertIn("\n99999\n100000\n", inserted[1])
        self.assertIn("Processing complete.", inserted[1])


if __name__ == "__main__":
    unittest.main()
