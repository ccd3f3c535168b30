"""The functions as ravlo calls them: values after `-c SCRIPT`, one JSON text on stdout."""

import json
import os
import subprocess
import sys

from support import Sandbox

PACKAGE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ODD = "it's \"odd\" \\ with\nbreak \\"


class OneLinerTest(Sandbox):
    def start(self, script, *values):
        env = dict(os.environ, PYTHONPATH=PACKAGE)
        return subprocess.run([sys.executable, "-c", script, *values], capture_output=True,
                              text=True, env=env)

    def run_script(self, script, *values):
        done = self.start(script, *values)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def test_odd_values_reach_the_functions_unchanged(self):
        self.program("ravlo")
        folder = self.mkdir("work", ODD)
        config = self.write(os.path.join(folder, "pipes " + ODD + ".json"), '{"pipes": []}')
        report = self.run_script(
            "import json, sys; from morvane.onboarding import verify_installation, "
            "resolve_pipes_config; resolve_pipes_config(sys.argv[1]); "
            "print(json.dumps(verify_installation(sys.argv[1])))", config)
        self.assertEqual(report["pipes_config"]["path"], config)
        self.assertIs(report["pipes_config"]["ok"], True)

        changed = self.run_script(
            "import json, sys; from morvane.onboarding import inject_hooks; "
            "print(json.dumps(inject_hooks(sys.argv[1], sys.argv[2])))", folder, "cursor")
        self.assertEqual(len(changed), 1)
        self.assertTrue(os.path.isfile(os.path.join(folder, ".cursor", "mcp.json")))

    def test_a_failure_is_status_1_and_its_message(self):
        # No traceback: the package's own error is shown as its message alone.
        self.program("ravlo")
        done = self.start(
            "import json, sys; from morvane.onboarding import inject_shell_aliases; "
            "print(json.dumps(inject_shell_aliases(shells=sys.argv[1:])))", ODD)
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(done.stderr, f"could not install the ravlo alias:\n  - {ODD}: unknown "
                                      "shell (known: bash, fish, pwsh, sh, zsh)\n"
                                      "nothing was changed.\n")
        # Any other error keeps its traceback.
        done = self.start("import morvane.onboarding; 1 / 0")
        self.assertEqual(done.returncode, 1)
        self.assertIn("Traceback", done.stderr)
        self.assertIn("ZeroDivisionError", done.stderr)
