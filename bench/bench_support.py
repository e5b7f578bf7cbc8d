# What the Python parts of the bench/*/run scripts share: a private home for
# `folioscope --batch` (settings, private folder), its settings, and timed runs.
import os
import resource
import subprocess
import sys
import time


class BatchHome:
    """HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR of the runs, in folder/home."""

    def __init__(self, folder, prefs_tool, name):
        self.home = os.path.join(folder, "home")
        self.config = os.path.join(self.home, "config")
        os.makedirs(self.config, mode=0o700)
        os.chmod(self.home, 0o700)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config,
                        XDG_RUNTIME_DIR=self.home)
        self.prefs_tool = prefs_tool
        self.name = name

    def set_pref(self, key, value):
        """Sets a preference as the preferences dialog would (eps2tiff_bench FOLDER KEY=VALUE)."""
        subprocess.run([self.prefs_tool, self.config, "%s=%s" % (key, value)], env=self.env,
                       stdout=subprocess.DEVNULL, check=True)

    def timed(self, argv):
        """Wall and CPU seconds (of the command and all its children) of one run; a failed
        run ends the benchmark."""
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        done = subprocess.run(argv, env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if done.returncode != 0:
            sys.exit("%s: %s failed: %s" % (self.name, argv, done.stderr.decode()[-500:]))
        return wall, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
