"""A sandbox per test: temporary HOME and working folder, a PATH of fake programs only."""

import os
import shutil
import stat
import tempfile
import unittest
from unittest import mock

from morvane import _lookup

_CLEARED = ["SHELL", "VIRTUAL_ENV", "PIPX_BIN_DIR", "PIPE_SCRIPT_DIR", "CURSOR_TRACE_ID",
            "VSCODE_PID", "GEMINI_SESSION_ID", "CLAUDE_TOOL_NAME"]


class Sandbox(unittest.TestCase):
    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="morvane-test-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.home = self.mkdir("home")
        self.work = self.mkdir("work")
        self.bin = self.mkdir("bin")
        environ = {k: v for k, v in os.environ.items() if k not in _CLEARED}
        environ.update(HOME=self.home, PATH=self.bin)
        patcher = mock.patch.dict(os.environ, environ, clear=True)
        patcher.start()
        self.addCleanup(patcher.stop)
        # Tests never run under a ravlo parent unless they say so.
        parent = mock.patch.object(_lookup, "_parent_ravlo", return_value=None)
        self.parent_ravlo = parent.start()
        self.addCleanup(parent.stop)
        old = os.getcwd()
        os.chdir(self.work)
        self.addCleanup(os.chdir, old)

    def mkdir(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def write(self, path, text, mode=None):
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "wb") as out:
            out.write(text.encode() if isinstance(text, str) else text)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def read(self, path):
        with open(path, "rb") as handle:
            return handle.read().decode()

    def program(self, name, script="exit 0", folder=None):
        """A fake executable in the sandbox's bin folder (or `folder`)."""
        path = os.path.join(folder or self.bin, name)
        self.write(path, "#!/bin/sh\n" + script + "\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return path
