import json
import os
import random

from morvane import __version__
from morvane.onboarding import resolve_pipes_config, verify_installation

from support import Sandbox

GOOD = {
    "pipes": [
        {"name": "a", "nodes": [{"cmd": "jq"}, {"cmd": "rg"}, {"cmd": "jq"},
                                {"type": "mcp", "server": "docs", "tool": "t"},
                                {"type": "mcp", "server": "elsewhere", "tool": "t"}],
         "branch_sequences": {"fix": [{"cmd": "fixer"}]}},
        {"name": "b", "nodes": [["sed", ["-n"]], {"type": "script", "cmd": "tidy"},
                                {"type": "script", "cmd": "rules"}]},
    ],
    "servers": {"docs": {"command": "docs-server --stdio"}},
}


class ReportTest(Sandbox):
    def good_config(self):
        for name in ("jq", "sed", "docs-server", "python3"):
            self.program(name)
        self.write(os.path.join(self.work, ".gemini", "scripts", "tidy.py"), "print(1)\n")
        self.write(os.path.join(self.work, ".gemini", "scripts", "rules.md"), "Be brief.\n")
        return self.write(os.path.join(self.work, "pipes.json"), json.dumps(GOOD))

    def test_good_configuration(self):
        self.good_config()
        report = verify_installation("pipes.json")
        self.assertEqual(report["morvane"]["ok"], True)
        self.assertEqual(report["morvane"]["version"], __version__)
        self.assertEqual(report["pipes_config"],
                         {"ok": True, "path": "pipes.json", "detail": "valid JSON, 2 pipes",
                          "pipes": 2})
        scripts = os.path.join(self.work, ".gemini", "scripts")
        self.assertEqual(
            [(n["cmd"], n["ok"], n["resolved"]) for n in report["nodes"]],
            [("jq", True, os.path.join(self.bin, "jq")),
             ("rg", False, "not found in PATH"),
             ("docs-server", True, os.path.join(self.bin, "docs-server")),
             ("fixer", False, "not found in PATH"),
             ("sed", True, os.path.join(self.bin, "sed")),
             ("script:tidy", True, os.path.join(scripts, "tidy.py")),
             ("script:rules", True, os.path.join(scripts, "rules.md")),
             ("python", True, os.path.join(self.bin, "python3"))])
        self.assertIs(report["overall"], False)
        json.dumps(report)

    def test_everything_found_is_operational(self):
        self.program("jq")
        self.program("quillon-cli", 'echo "quillon-cli 2.1.0"')
        self.write("pipes.toml", '[[pipes]]\nname = "t"\n[[pipes.nodes]]\ncmd = "jq"\n')
        report = verify_installation("pipes.toml")
        self.assertEqual(report["pipes_config"]["detail"], "valid TOML, 1 pipe")
        self.assertEqual(report["quillon"], {"ok": True, "version": "quillon-cli 2.1.0",
                                             "path": os.path.join(self.bin, "quillon-cli"),
                                             "detail": ""})
        self.assertIs(report["overall"], True)
        self.assertNotIn("update_warning", report)

    def test_quillon_missing_or_broken(self):
        report = verify_installation("pipes.json")
        self.assertIs(report["quillon"]["ok"], False)
        self.assertIn("pipx install quillon", report["quillon"]["detail"])
        self.program("quillon-cli", "echo boom >&2; exit 3")
        report = verify_installation("pipes.json")
        self.assertIs(report["quillon"]["ok"], False)
        self.assertIn("`quillon-cli --version` exited with status 3",
                      report["quillon"]["detail"])

    def test_missing_configuration(self):
        report = verify_installation("pipes.json")
        self.assertEqual(report["pipes_config"]["ok"], False)
        self.assertEqual(report["pipes_config"]["path"], "pipes.json")
        self.assertTrue(report["pipes_config"]["detail"].startswith("not found"))
        self.assertEqual(report["nodes"], [])
        self.assertIs(report["overall"], False)

    def test_broken_configurations(self):
        cases = [
            ("pipes.json", '{"pipes": [}', "JSON parse error: Expecting value at line 1 column 12"),
            ("pipes.json", '{"pipes": {}}', "`pipes` is not a list"),
            ("pipes.json", '{"pipes": [{"nodes": []}]}', "pipe #1 has no `name` text"),
            ("pipes.json", '{"pipes": [{"name": "x"}]}', "pipe `x` has no `nodes` list"),
            ("pipes.json", '[1.0, "", NaN]', "JSON parse error: NaN is not valid JSON"),
            ("pipes.json", b'{"pipes": []}\xff', "not valid UTF-8 (byte 13)"),
            ("pipes.toml", 'pipes = [', "TOML parse error: "),
            ("pipes.json", "[" * 100000 + "]" * 100000, "JSON parse error: nested too deeply"),
            ("pipes.toml", "a = " + "[" * 100000 + "]" * 100000,
             "TOML parse error: nested too deeply"),
            # TOML only for the exact extension: this one is read as JSON.
            ("pipes.TOML", 'pipes = []', "JSON parse error: Expecting value at line 1 column 1"),
            ("", None, "no configuration path given"),
        ]
        for name, text, detail in cases:
            with self.subTest(name=name, text=text):
                if text is not None:
                    self.write(name, text)
                entry = verify_installation(name)["pipes_config"]
                self.assertIs(entry["ok"], False)
                self.assertTrue(entry["detail"].startswith(detail), entry["detail"])

    def test_wrong_shapes_still_give_a_report(self):
        # Any document that parses gives a report: fixed cases that once failed, then random
        # shapes built from the keys and words the checks look at.
        fixed = [
            {"pipes": [{"name": "a", "nodes": [{"type": "mcp", "server": ["x"]}]}],
             "servers": {"x": {"command": "x"}}},
            {"pipes": [{"name": "a", "nodes": [{"type": "mcp", "server": {"x": 1}}]}]},
        ]
        rng = random.Random(11)
        words = ["mcp", "script", "x", "", "a 'b", "\0", "/bin/sh", "sed"]

        def value(depth=0):
            pick = rng.randrange(8 if depth < 3 else 5)
            if pick < 5:
                return [None, True, -1.5, 7, rng.choice(words)][pick]
            if pick < 7:
                return [value(depth + 1) for _ in range(rng.randrange(3))]
            return {rng.choice(words): value(depth + 1) for _ in range(rng.randrange(3))}

        def record(keys):
            # Keyed or positional, each field of a random shape or left out.
            if rng.randrange(4) == 0:
                return [value() for _ in range(rng.randrange(8))]
            return {key: make() for key, make in keys.items() if rng.randrange(3)}

        def some(make):
            return [make() for _ in range(rng.randrange(4))] if rng.randrange(5) else value()

        node = {"type": lambda: rng.choice(["mcp", "script", "cmd", value()]),
                "cmd": value, "server": value, "tool": value}
        server = {"command": lambda: rng.choice([value(), [value(), value()], "x -y"]),
                  "args": value}

        def pipe():
            return {"name": rng.choice(words), "nodes": some(lambda: record(node)),
                    "branch_sequences": rng.choice([value(), {"b": some(lambda: record(node))}])}

        documents = fixed + [
            {"pipes": some(pipe), "servers": rng.choice([value(), {"x": record(server)}])}
            for _ in range(400)]
        for document in documents:
            text = json.dumps(document)
            self.write("pipes.json", text)
            with self.subTest(document=text[:200]):
                report = verify_installation("pipes.json")
                json.dumps(report)
                self.assertIs(report["overall"], False)

    def test_path_is_searched_upward_to_the_project_top(self):
        project = self.mkdir("work", "project")
        inner = self.mkdir("work", "project", "src", "deep")
        self.write(os.path.join(self.work, "pipes.json"), '{"pipes": []}')
        os.chdir(inner)
        os.mkdir(os.path.join(project, ".git"))
        self.assertEqual(resolve_pipes_config("pipes.json"), "pipes.json")
        self.write(os.path.join(project, "pipes.json"), '{"pipes": []}')
        self.assertEqual(resolve_pipes_config("pipes.json"), os.path.join(project, "pipes.json"))
        self.assertEqual(verify_installation("pipes.json")["pipes_config"]["path"],
                         os.path.join(project, "pipes.json"))

    def test_update_warning_when_ravlo_and_package_differ(self):
        self.program("ravlo", 'echo "ravlo 0.0.1"')
        warning = verify_installation("pipes.json")["update_warning"]
        self.assertIn("ravlo 0.0.1", warning)
        self.assertIn(f"morvane {__version__}", warning)
        self.program("ravlo", f'echo "ravlo {__version__}"')
        self.assertNotIn("update_warning", verify_installation("pipes.json"))
