import json
import os

from morvane.onboarding import OnboardingError, inject_hooks

from support import Sandbox


class HookTest(Sandbox):
    def setUp(self):
        super().setUp()
        self.project = self.mkdir("work", "project")

    def load(self, *parts):
        return json.loads(self.read(os.path.join(self.project, *parts)))

    def test_merge_into_existing_file_keeps_other_entries(self):
        path = self.write(os.path.join(self.project, ".cursor", "mcp.json"), json.dumps(
            {"mcpServers": {"other": {"command": "other-server"}}, "note": "mine"}))
        self.assertEqual(inject_hooks(self.project, "Cursor"), [
            f"{path}: updated, `ravlo serve` registered as MCP server `ravlo` for Cursor"])
        self.assertEqual(self.load(".cursor", "mcp.json"), {
            "mcpServers": {"other": {"command": "other-server"},
                           "ravlo": {"command": "ravlo", "args": ["serve"]}},
            "note": "mine"})
        self.assertEqual(inject_hooks(self.project, "cursor"), [])

    def test_each_tool_and_its_names(self):
        cases = [
            (["VS Code", "vscode", "Code", " visual_studio-code "], (".vscode", "mcp.json"),
             "servers", {"type": "stdio", "command": "ravlo", "args": ["serve"]}),
            (["Gemini CLI", "gemini", "GEMINI-cli"], (".gemini", "settings.json"), "mcpServers",
             {"command": "ravlo", "args": ["serve"]}),
            (["claude", "Claude Code", "mcp"], (".mcp.json",), "mcpServers",
             {"command": "ravlo", "args": ["serve"]}),
        ]
        for names, parts, key, entry in cases:
            for number, name in enumerate(names):
                with self.subTest(name=name):
                    changed = inject_hooks(self.project, name)
                    self.assertEqual(len(changed), 1 if number == 0 else 0, changed)
                    self.assertEqual(self.load(*parts)[key], {"ravlo": entry})

    def test_settings_beside_the_servers_are_kept(self):
        self.write(os.path.join(self.project, ".gemini", "settings.json"),
                   '{"theme": "dark", "mcpServers": {}}')
        inject_hooks(self.project, "gemini")
        self.assertEqual(self.load(".gemini", "settings.json"),
                         {"theme": "dark", "mcpServers": {"ravlo": {"command": "ravlo",
                                                                    "args": ["serve"]}}})

    def test_files_left_unchanged(self):
        cases = [("{ // comment\n}", "it is not valid JSON (Expecting property name enclosed "
                                     "in double quotes at line 1 column 3)"),
                 ("[]", "it does not hold a JSON object"),
                 ('{"mcpServers": []}', "its `mcpServers` is not an object")]
        path = os.path.join(self.project, ".cursor", "mcp.json")
        for text, why in cases:
            with self.subTest(text=text):
                self.write(path, text)
                with self.assertRaises(OnboardingError) as raised:
                    inject_hooks(self.project, "cursor")
                self.assertEqual(str(raised.exception),
                                 "could not register `ravlo serve` for Cursor:\n"
                                 f"  - {path}: left unchanged, {why}\nnothing was changed.")
                self.assertEqual(self.read(path), text)

    def test_unknown_environment_or_folder_changes_nothing(self):
        self.assertEqual(inject_hooks(self.project, "notepad"), [])
        self.assertEqual(inject_hooks(self.project, ""), [])
        self.assertEqual(os.listdir(self.project), [])
        missing = os.path.join(self.project, "nowhere")
        with self.assertRaises(OnboardingError) as raised:
            inject_hooks(missing, "cursor")
        self.assertEqual(str(raised.exception), "could not register `ravlo serve` for Cursor:\n"
                         f"  - {missing}: no such folder\nnothing was changed.")
        self.assertFalse(os.path.exists(missing))

    def test_no_environment_means_the_detected_tool(self):
        os.environ["VSCODE_PID"] = "42"
        self.assertEqual(len(inject_hooks(self.project, " ")), 1)
        self.assertIn("ravlo", self.load(".vscode", "mcp.json")["servers"])

    def test_registered_command_starts_this_ravlo(self):
        this = self.program("ravlo", folder=self.mkdir("build"))
        self.parent_ravlo.return_value = this
        inject_hooks(self.project, "cursor")
        self.assertEqual(self.load(".cursor", "mcp.json")["mcpServers"]["ravlo"]["command"], this)
        # Once PATH finds the same program, the plain name is enough; an older entry is updated
        # and what the user added to it is kept.
        path = os.path.join(self.project, ".cursor", "mcp.json")
        document = self.load(".cursor", "mcp.json")
        document["mcpServers"]["ravlo"]["env"] = {"A": "1"}
        self.write(path, json.dumps(document))
        os.environ["PATH"] = os.path.dirname(this)
        self.assertEqual(len(inject_hooks(self.project, "cursor")), 1)
        self.assertEqual(self.load(".cursor", "mcp.json")["mcpServers"]["ravlo"],
                         {"command": "ravlo", "args": ["serve"], "env": {"A": "1"}})
        # A different ravlo on PATH does not count.
        os.environ["PATH"] = self.bin
        self.program("ravlo")
        inject_hooks(self.project, "cursor")
        self.assertEqual(self.load(".cursor", "mcp.json")["mcpServers"]["ravlo"]["command"], this)

    def test_symlinked_file_is_followed(self):
        target = self.write(os.path.join(self.root, "shared", "mcp.json"), "{}", mode=0o640)
        os.makedirs(os.path.join(self.project, ".cursor"))
        link = os.path.join(self.project, ".cursor", "mcp.json")
        os.symlink(target, link)
        inject_hooks(self.project, "cursor")
        self.assertTrue(os.path.islink(link))
        self.assertIn("ravlo", json.loads(self.read(target))["mcpServers"])
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o640)
