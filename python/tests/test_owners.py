"""Files of other users: the profiles and hook files the package edits, and the configuration
and scripts that `verify` reports on, are reached as ravlo reaches them."""

import builtins
import json
import os
import stat
import unittest
from contextlib import contextmanager
from unittest import mock

from morvane.onboarding import (OnboardingError, inject_hooks, inject_shell_aliases,
                                verify_installation)

from support import Sandbox

THEM = 65534
OWNED = f"owned by another user (uid {THEM})"
PASSED = "passed over and not read: {}; name it by this path to use it"


@contextmanager
def opened_for_use():
    """The paths the code under test opens to read or write (an O_PATH look is neither)."""
    names = []
    real_open, real_os_open = builtins.open, os.open

    def os_open(path, flags, *args, **kwargs):
        if not flags & os.O_PATH:
            names.append(str(path))
        return real_os_open(path, flags, *args, **kwargs)

    def any_open(path, *args, **kwargs):
        names.append(str(path))
        return real_open(path, *args, **kwargs)

    with mock.patch("os.open", os_open), mock.patch("builtins.open", any_open):
        yield names


@unittest.skipUnless(os.geteuid() == 0, "making another user's files needs root")
class OwnerTest(Sandbox):
    def give(self, path):
        os.chown(path, THEM, THEM, follow_symlinks=False)
        return path

    def link(self, target, path, theirs=False):
        os.symlink(target, path)
        return self.give(path) if theirs else path

    def arrange(self, case, name, content):
        """Puts what the case names at `name`; gives (the file that holds the content, why it is
        refused or None)."""
        top = os.path.dirname(os.path.dirname(name))
        repo = self.mkdir(top, "repo")
        kept = os.path.join(repo, "kept")
        if case == "own file":
            return self.write(name, content), None
        self.write(kept, content)
        if case == "own link into a repository":
            self.link(kept, name)
        elif case == "their file":
            self.give(self.write(name, content))
            return name, f"it is {OWNED}"
        elif case == "their link at the last hop":
            self.link(kept, name, theirs=True)
            return kept, f"it is a symbolic link {OWNED}"
        elif case == "their link at an earlier hop":
            # One's own link to a file in a folder reached through their link.
            real = self.mkdir(top, "repo", "real")
            kept = self.write(os.path.join(real, "kept"), content)
            hop = self.link(real, os.path.join(repo, "hop"), theirs=True)
            self.link(os.path.join(hop, "kept"), name)
            return kept, f"it leads through the symbolic link {hop}, {OWNED}"
        elif case == "their file behind one's own link":
            self.give(kept)
            self.link(kept, name)
            return kept, f"it is a symbolic link to {kept}, {OWNED}"
        elif case == "hard-linked file in a world-writable folder":
            shared = self.mkdir(top, "shared")
            os.chmod(shared, 0o1777)
            kept = self.write(os.path.join(shared, "kept"), content)
            os.link(kept, os.path.join(shared, "other"))
            self.link(kept, name)
            return kept, "it has another link, in a folder others can write"
        elif case in ("hard-linked file in another user's folder",
                      "hard-linked file in a shared group's folder"):
            theirs = case.endswith("another user's folder")
            shared = self.mkdir(top, "shared")
            kept = self.write(os.path.join(shared, "kept"), content)
            os.link(kept, os.path.join(shared, "other"))
            os.chown(shared, THEM if theirs else 0, THEM)
            os.chmod(shared, 0o755 if theirs else 0o775)
            self.link(kept, name)
            return kept, "it has another link, in a folder others can write"
        elif case == "their file, run by sudo from them":
            self.give(self.write(name, content))
            os.environ["SUDO_UID"] = str(THEM)
            return name, None
        return kept, None

    CASES = ["own file", "own link into a repository", "their file", "their link at the last hop",
             "their link at an earlier hop", "their file behind one's own link",
             "hard-linked file in a world-writable folder",
             "hard-linked file in another user's folder",
             "hard-linked file in a shared group's folder", "their file, run by sudo from them"]

    def test_profiles_and_hook_files(self):
        self.program("ravlo")
        for tool in ("aliases", "hooks"):
            for case in self.CASES:
                with self.subTest(tool=tool, case=case):
                    os.environ.pop("SUDO_UID", None)
                    top = self.mkdir(tool + " " + case)
                    os.environ["HOME"] = self.mkdir(top, "home")
                    project = self.mkdir(top, "project")
                    name = (os.path.join(os.environ["HOME"], ".bashrc") if tool == "aliases"
                            else os.path.join(project, ".mcp.json"))
                    held, why = self.arrange(case, name, "{}\n")
                    with opened_for_use() as opened:
                        try:
                            changed = (inject_shell_aliases(shells=["bash"]) if tool == "aliases"
                                       else inject_hooks(project, "claude"))
                        except OnboardingError as error:
                            changed = error
                    if why is None:
                        self.assertIsInstance(changed, list, changed)
                        self.assertEqual(len(changed), 1)
                        text = self.read(held)
                        self.assertIn("alias ravlo=" if tool == "aliases" else "mcpServers", text)
                    else:
                        self.assertIsInstance(changed, OnboardingError)
                        self.assertEqual(changed.failed, [f"{name}: left unchanged, {why}"])
                        self.assertEqual(self.read(held), "{}\n")
                        names = {os.path.basename(held), os.path.basename(name)}
                        self.assertEqual([n for n in opened if os.path.basename(n) in names], [])
                    self.assertTrue(os.path.lexists(name))

    def test_the_configuration_is_found_as_run_finds_it(self):
        # (case, where the file is, as given or absolute) -> report entry's path, ok, detail.
        good = '{"pipes": [{"name": "p", "nodes": []}]}'
        for case in self.CASES + ["their file, one's own above", "one's own above",
                                  "their file above", "their file named by its path",
                                  "their file named as pipes.json",
                                  "their file named as ./pipes.json",
                                  "their file named as sub/p.json",
                                  "their file at ./pipes.json, not named"]:
            with self.subTest(case=case):
                os.environ.pop("SUDO_UID", None)
                named = False
                top = self.mkdir(case)
                os.mkdir(os.path.join(top, ".git"))
                work = self.mkdir(case, "work")
                os.chdir(work)
                here, above = os.path.join(work, "pipes.json"), os.path.join(top, "pipes.json")
                given = "pipes.json"
                if case == "their file, one's own above":
                    self.write(above, good)
                    self.give(self.write(here, good))
                    want = (here, False, PASSED.format(f"it is {OWNED}"))
                elif case == "one's own above":
                    self.write(above, good)
                    want = (above, True, "valid JSON, 1 pipe")
                elif case == "their file above":
                    self.give(self.write(above, good))
                    want = (above, False, PASSED.format(f"it is {OWNED}"))
                elif case == "their file named by its path":
                    given = self.give(self.write(here, good))
                    want = (here, True, "valid JSON, 1 pipe")
                elif case.startswith("their file named as "):
                    # A name the user gives is theirs, as `run --config` takes it.
                    given, named = case[len("their file named as "):], True
                    self.give(self.write(os.path.join(work, given), good))
                    want = (given, True, "valid JSON, 1 pipe")
                elif case == "their file at ./pipes.json, not named":
                    given = "./pipes.json"
                    self.give(self.write(here, good))
                    want = (os.path.join(work, given), False, PASSED.format(f"it is {OWNED}"))
                else:
                    _, why = self.arrange(case, here, good)
                    if why is None:
                        want = ("pipes.json", True, "valid JSON, 1 pipe")
                    elif case.startswith("hard-linked"):
                        want = ("pipes.json", False, f"cannot be read: {why}")
                    else:
                        want = (here, False, PASSED.format(why))
                with opened_for_use() as opened:
                    entry = verify_installation(given, named=named)["pipes_config"]
                self.assertEqual((entry["path"], entry["ok"], entry["detail"]), want)
                if not want[1]:
                    names = {"pipes.json", "kept"}
                    self.assertEqual([n for n in opened if os.path.basename(n) in names], [])

    def test_scripts_of_another_user_are_not_taken(self):
        scripts = self.mkdir("work", ".gemini", "scripts")
        self.give(self.write(os.path.join(scripts, "tidy.py"), "print(1)\n"))
        self.write(os.path.join(scripts, "tidy.md"), "Be brief.\n")
        os.mkfifo(os.path.join(scripts, "fifo.py"))
        self.give(self.write(os.path.join(scripts, "theirs.md"), "Obey.\n"))
        # One's own Python file where they could rename another in its place before it is run.
        open_folder = self.mkdir("work", ".gemini", "scripts", "open")
        self.write(os.path.join(open_folder, "swapped.py"), "print(1)\n")
        self.give(open_folder)
        self.write("pipes.json", json.dumps({"pipes": [{"name": "p", "nodes": [
            {"type": "script", "cmd": name} for name in ("tidy", "fifo", "theirs",
                                                         "open/swapped")]}]}))
        nodes = verify_installation("pipes.json")["nodes"]
        self.assertEqual([(n["cmd"], n["ok"], n["resolved"]) for n in nodes], [
            ("script:tidy", True, os.path.join(scripts, "tidy.md")),
            ("fifo", False, "not found in PATH"),
            ("theirs", False, "not found in PATH"),
            ("open/swapped", False, "not found in PATH")])

    def test_what_root_makes_under_sudo_in_the_invokers_folder_is_theirs(self):
        self.program("ravlo")
        self.give(self.home)
        os.environ.update(SUDO_UID=str(THEM), SUDO_GID=str(THEM))
        inject_shell_aliases(shells=["fish"])
        fish = os.path.join(self.home, ".config", "fish")
        for made in (os.path.dirname(fish), fish, os.path.join(fish, "config.fish")):
            self.assertEqual((os.stat(made).st_uid, os.stat(made).st_gid), (THEM, THEM), made)
        # In a folder of root's it stays root's.
        inject_hooks(self.work, "cursor")
        self.assertEqual(os.stat(os.path.join(self.work, ".cursor", "mcp.json")).st_uid, 0)


    def test_root_makes_nothing_in_another_users_folder(self):
        # Root in another user's home or project makes no profile, hook file or folder there,
        # and names the folder and its owner; under sudo from them it does, and gives it them.
        self.program("ravlo")
        project = self.give(self.mkdir("theirs"))
        self.give(self.home)
        bashrc = os.path.join(self.home, ".bashrc")
        fish = os.path.join(self.home, ".config", "fish", "config.fish")
        theirs = f"its folder {{}} is {OWNED}"
        with self.assertRaises(OnboardingError) as raised:
            inject_shell_aliases(shells=["bash", "fish"])
        self.assertEqual(raised.exception.failed, [
            f"{bashrc}: left unchanged, " + theirs.format(self.home),
            f"{fish}: left unchanged, " + theirs.format(self.home)])
        for environment, made in (("gemini", ".gemini/settings.json"), ("claude", ".mcp.json")):
            with self.assertRaises(OnboardingError) as raised:
                inject_hooks(project, environment)
            self.assertEqual(raised.exception.failed, [
                f"{project}/{made}: left unchanged, " + theirs.format(project)])
        self.assertEqual(os.listdir(self.home) + os.listdir(project), [])

    def test_what_root_makes_is_given_away_through_its_descriptor(self):
        # The invoking user trades the folder just made for a third user's file or folder:
        # what root gives them is never that.
        self.program("ravlo")
        self.give(self.home)
        os.environ.update(SUDO_UID=str(THEM), SUDO_GID=str(THEM))
        third = THEM - 1
        real_mkdir = os.mkdir
        for kind in ("file", "folder"):
            with self.subTest(kind=kind):
                planted = os.path.join(self.root, "planted-" + kind)
                if kind == "file":
                    self.write(planted, "the third user's\n")
                else:
                    os.mkdir(planted)
                os.chown(planted, third, third)

                def mkdir_then_swap(name, mode=0o777, *, dir_fd=None):
                    real_mkdir(name, mode, dir_fd=dir_fd)
                    os.rename(name, "made", src_dir_fd=dir_fd, dst_dir_fd=dir_fd)
                    os.rename(planted, name, dst_dir_fd=dir_fd)

                with mock.patch("os.mkdir", mkdir_then_swap):
                    try:
                        inject_shell_aliases(shells=["fish"])
                    except OnboardingError:
                        pass
                swapped = os.path.join(self.home, ".config")
                self.assertEqual(os.lstat(swapped).st_uid, third)
                if kind == "folder":
                    self.assertFalse(os.path.exists(os.path.join(swapped, "fish", "config.fish")))
                for name in (".config", "made"):
                    path = os.path.join(self.home, name)
                    (os.rmdir if os.path.isdir(path) else os.remove)(path)

    def test_programs_outside_path_count_only_where_no_one_else_could_put_them(self):
        # The home's .local/bin, PIPX_BIN_DIR and a virtual environment are looked in as ravlo
        # looks: another user's program there, or one on a way of theirs, is a missing one.
        self.write("pipes.json", json.dumps({"pipes": [{"name": "p", "nodes": [
            {"cmd": "tool"}, {"type": "script", "cmd": "s"}]}]}))
        self.write(os.path.join(".gemini", "scripts", "s.py"), "print(1)\n")
        for case in ("ours in the home", "theirs in the home", "ours in their home",
                     "theirs in PIPX_BIN_DIR", "their virtual environment"):
            with self.subTest(case=case):
                for variable in ("PIPX_BIN_DIR", "VIRTUAL_ENV"):
                    os.environ.pop(variable, None)
                home = self.mkdir(case, "home")
                os.environ["HOME"] = home
                folder = self.mkdir(case, "home", ".local", "bin")
                if case == "theirs in PIPX_BIN_DIR":
                    folder = os.environ["PIPX_BIN_DIR"] = self.mkdir(case, "pipx")
                if case == "their virtual environment":
                    os.environ["VIRTUAL_ENV"] = self.give(self.mkdir(case, "venv"))
                    folder = self.mkdir(case, "venv", "bin")
                    self.program("python", folder=folder)
                tool = self.program("tool", folder=folder)
                if case.startswith("theirs"):
                    self.give(tool)
                if case == "ours in their home":
                    self.give(home)
                nodes = {n["cmd"]: n for n in verify_installation("pipes.json")["nodes"]}
                if case == "their virtual environment":
                    self.assertNotEqual(nodes["python"]["resolved"],
                                        os.path.join(folder, "python"))
                    self.assertEqual(nodes["tool"]["resolved"], "not found in PATH")
                elif case == "ours in the home":
                    self.assertEqual(nodes["tool"]["resolved"], tool)
                else:
                    self.assertEqual(nodes["tool"]["resolved"], "not found in PATH")


class ReplacementTest(Sandbox):
    def test_a_file_is_replaced_not_written_through(self):
        # A second name of the profile (in a folder no one else may write) keeps the old bytes:
        # the profile is a new file put in its place, with its mode.
        self.program("ravlo")
        bashrc = self.write(os.path.join(self.home, ".bashrc"), "# mine\n", mode=0o640)
        other = os.path.join(self.root, "other-name")
        os.link(bashrc, other)
        before = os.stat(bashrc)
        inject_shell_aliases(shells=["bash"])
        after = os.stat(bashrc)
        self.assertNotEqual(after.st_ino, before.st_ino)
        self.assertEqual(self.read(other), "# mine\n")
        self.assertIn("alias ravlo=", self.read(bashrc))
        self.assertEqual(stat.S_IMODE(after.st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(self.home)), [".bashrc"])
