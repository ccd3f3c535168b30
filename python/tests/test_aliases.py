import os
import shlex
import stat
import subprocess

from morvane.onboarding import OnboardingError, inject_shell_aliases, remove_shell_aliases

from support import Sandbox

BEGIN = "# >>> ravlo alias (managed by morvane) >>>"
END = "# <<< ravlo alias (managed by morvane) <<<"
CREATED = "# (this file was made for the alias: removing the alias deletes it)\n"
JOINED = "# (the line above had no line end before this block was added)\n"


class AliasTest(Sandbox):
    def setUp(self):
        super().setUp()
        self.ravlo = self.program("ravlo")
        self.bashrc = os.path.join(self.home, ".bashrc")

    def block(self, program=None, note="", newline="\n"):
        value = shlex.quote(program or self.ravlo).replace("'", "'\\''")
        return f"{BEGIN}\n{note}alias ravlo='{value}'\n{END}\n".replace("\n", newline)

    def test_install_twice_then_remove_gives_the_profile_back(self):
        # (profile written, after install, after remove); None: no file. An installed profile
        # ends with a line end; removal gives back the bytes, or the absence, from before.
        old = self.program("ravlo", folder=self.mkdir("old bin"))
        new, crlf = self.block(), "\r\n"
        cases = [
            (None, self.block(note=CREATED), None),
            ("", new, ""),
            ("a\n", "a\n" + new, "a\n"),
            ("a", "a\n" + self.block(note=JOINED), "a"),
            ("a\r\nb\r\n", "a\r\nb\r\n" + self.block(newline=crlf), "a\r\nb\r\n"),
            ("a\r\nb", "a\r\nb\r\n" + self.block(note=JOINED, newline=crlf), "a\r\nb"),
            ("a\r", "a\r\n" + self.block(note=JOINED), "a\r"),
            # A block from an older ravlo is replaced where it stands, keeping its notes; a
            # line end or a file is only taken back while nothing of the user's follows.
            ("x\n" + self.block(old) + "y", "x\n" + new + "y", "x\ny"),
            ("a\n" + self.block(old, JOINED), "a\n" + self.block(note=JOINED), "a"),
            ("a\n" + self.block(old, JOINED) + "b\n", "a\n" + self.block(note=JOINED) + "b\n",
             "a\nb\n"),
            (self.block(old, CREATED) + "b\n", self.block(note=CREATED) + "b\n", "b\n"),
        ]
        for written, installed, left in cases:
            with self.subTest(written=written):
                if written is not None:
                    self.write(self.bashrc, written)
                self.assertEqual(inject_shell_aliases(shells=["bash"]), [self.bashrc])
                self.assertEqual(self.read(self.bashrc), installed)
                self.assertEqual(inject_shell_aliases(shells=["bash"]), [])
                self.assertEqual(remove_shell_aliases(), [self.bashrc])
                self.assertEqual(remove_shell_aliases(), [])
                if left is None:
                    self.assertFalse(os.path.lexists(self.bashrc))
                else:
                    self.assertEqual(self.read(self.bashrc), left)
                    os.remove(self.bashrc)

    def test_user_lines_around_the_block_are_kept(self):
        self.write(self.bashrc, "export A=1\nalias ll='ls -l'")  # no final line feed
        inject_shell_aliases(shells=["bash"])
        text = self.read(self.bashrc) + "# mine, below\n"
        self.write(self.bashrc, text)
        moved = self.program("ravlo", folder=self.mkdir("other bin"))
        self.parent_ravlo.return_value = moved
        self.assertEqual(inject_shell_aliases(shells=["bash"]), [self.bashrc])
        self.assertEqual(self.read(self.bashrc), "export A=1\nalias ll='ls -l'\n" +
                         self.block(moved, JOINED) + "# mine, below\n")
        remove_shell_aliases()
        self.assertEqual(self.read(self.bashrc), "export A=1\nalias ll='ls -l'\n# mine, below\n")

    def test_alias_works_in_the_shell(self):
        # A folder name with a quote and a blank must survive each shell's quoting.
        odd = self.program("ravlo", 'echo "ran $*"', folder=self.mkdir("it's a bin"))
        self.parent_ravlo.return_value = odd
        inject_shell_aliases(shells=["bash", "sh", "zsh"])
        shells = [("/bin/bash", ".bashrc"), ("/bin/sh", ".profile")]
        shells += [("/usr/bin/zsh", ".zshrc")] if os.path.exists("/usr/bin/zsh") else []
        for shell, profile in shells:
            with self.subTest(shell=shell):
                script = f'. "$HOME/{profile}"\nravlo serve\n'
                # Aliases apply from the next line read: source and use on lines of their own.
                if shell == "/bin/bash":
                    script = "shopt -s expand_aliases\n" + script
                done = subprocess.run([shell, "-c", script], capture_output=True, text=True)
                self.assertEqual(done.stdout, "ran serve\n", done.stderr)

    def test_quoting_per_shell(self):
        odd = self.program("ravlo", folder=self.mkdir("it's"))
        self.parent_ravlo.return_value = odd
        inject_shell_aliases(shells=["PowerShell", "fish", "zsh"])
        pwsh = os.path.join(self.home, ".config", "powershell", "Microsoft.PowerShell_profile.ps1")
        self.assertIn("Set-Alias -Name ravlo -Value '" + odd.replace("'", "''") + "'",
                      self.read(pwsh))
        fish = os.path.join(self.home, ".config", "fish", "config.fish")
        self.assertIn("function ravlo; '" + odd.replace("'", "\\'") + "' $argv; end",
                      self.read(fish))

    def test_none_or_empty_means_the_users_shells(self):
        zshrc = self.write(os.path.join(self.home, ".zshrc"), "# zsh\n")
        os.environ["SHELL"] = "/usr/bin/bash"
        for shells in (None, []):
            with self.subTest(shells=shells):
                self.assertEqual(sorted(inject_shell_aliases(shells=shells)),
                                 sorted([self.bashrc, zshrc]))
                remove_shell_aliases()
        del os.environ["SHELL"]
        os.remove(zshrc)
        self.assertFalse(os.path.exists(self.bashrc))  # made by the install, gone with the alias
        with self.assertRaisesRegex(OnboardingError, "no shell found"):
            inject_shell_aliases(shells=None)

    def test_permissions_kept_and_symlink_followed(self):
        target = self.write(os.path.join(self.root, "dotfiles", "bashrc"), "# dot\n", mode=0o600)
        os.symlink(target, self.bashrc)
        self.assertEqual(inject_shell_aliases(shells=["bash"]),
                         [f"{self.bashrc} (link to {target})"])
        self.assertTrue(os.path.islink(self.bashrc))
        self.assertEqual(self.read(target), "# dot\n" + self.block())
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        self.assertEqual(sorted(os.listdir(os.path.dirname(target))), ["bashrc"])

    def test_fish_through_ones_own_config_link(self):
        # A folder made inside the folder one's own link leads to; never where a link that
        # leads to nothing points.
        dot = self.mkdir("dotfiles", "config")
        config = os.path.join(self.home, ".config")
        os.symlink(dot, config)
        fish = os.path.join(config, "fish", "config.fish")
        self.assertEqual(inject_shell_aliases(shells=["fish"]), [fish])
        self.assertIn("function ravlo;", self.read(os.path.join(dot, "fish", "config.fish")))
        self.assertEqual(remove_shell_aliases(), [fish])
        self.assertFalse(os.path.exists(os.path.join(dot, "fish", "config.fish")))
        os.remove(config)
        missing = os.path.join(self.root, "missing")
        os.symlink(missing, config)
        with self.assertRaises(OnboardingError) as raised:
            inject_shell_aliases(shells=["fish"])
        self.assertEqual(raised.exception.failed, [
            f"{fish}: left unchanged, a symbolic link on its way leads to nothing ({missing})"])
        self.assertFalse(os.path.exists(missing))

    def test_profiles_left_alone(self):
        # The other profiles are still done; the error names both.
        profile = os.path.join(self.home, ".profile")
        cases = [
            ("read-only", "# mine\n".encode(), 0o444, "it is read-only"),
            ("not UTF-8", b"# caf\xe9\n", 0o644, "it is not valid UTF-8"),
            ("unclosed block", f"# a\n{BEGIN}\nalias ravlo=x\n".encode(), 0o644,
             f"its managed block has no end line ({END})"),
        ]
        for name, data, mode, why in cases:
            with self.subTest(name):
                self.write(self.bashrc, data, mode=mode)
                with self.assertRaises(OnboardingError) as raised:
                    inject_shell_aliases(shells=["bash", "sh"])
                self.assertEqual(str(raised.exception),
                                 f"could not install the ravlo alias:\n"
                                 f"  - {self.bashrc}: left unchanged, {why}\n"
                                 f"installed it in:\n  - {profile}")
                self.assertEqual(raised.exception.done, [profile])
                with open(self.bashrc, "rb") as handle:
                    self.assertEqual(handle.read(), data)
                self.assertEqual(stat.S_IMODE(os.stat(self.bashrc).st_mode), mode)
                self.assertEqual(self.read(profile), self.block(note=CREATED))
                os.remove(self.bashrc)
                os.remove(profile)

    def test_remove_from_a_read_only_or_foreign_profile(self):
        self.write(self.bashrc, "# mine\n" + self.block(), mode=0o444)
        self.write(os.path.join(self.home, ".zshrc"), b"\xff not ours\n", mode=0o444)
        message = (f"could not remove the ravlo alias:\n"
                   f"  - {self.bashrc}: left unchanged, it is read-only\n")
        with self.assertRaises(OnboardingError) as raised:
            remove_shell_aliases()
        self.assertEqual(str(raised.exception), message + "nothing was changed.")
        self.assertEqual(self.read(self.bashrc), "# mine\n" + self.block())
        # A writable profile beside it is still cleaned, and named.
        profile = self.write(os.path.join(self.home, ".profile"), self.block())
        with self.assertRaises(OnboardingError) as raised:
            remove_shell_aliases()
        self.assertEqual(str(raised.exception), message + f"removed it from:\n  - {profile}")
        self.assertEqual(self.read(profile), "")
        self.assertEqual(self.read(self.bashrc), "# mine\n" + self.block())

    def test_crlf_profile_keeps_its_line_ends(self):
        self.write(self.bashrc, "a\r\nb\r\n")
        inject_shell_aliases(shells=["bash"])
        self.assertEqual(self.read(self.bashrc), "a\r\nb\r\n" + self.block().replace("\n", "\r\n"))
        remove_shell_aliases()
        self.assertEqual(self.read(self.bashrc), "a\r\nb\r\n")

    def test_unknown_shell_no_ravlo_no_home(self):
        with self.assertRaises(OnboardingError) as raised:
            inject_shell_aliases(shells=["tcsh", "bash"])
        self.assertEqual(str(raised.exception),
                         "could not install the ravlo alias:\n"
                         "  - tcsh: unknown shell (known: bash, fish, pwsh, sh, zsh)\n"
                         f"installed it in:\n  - {self.bashrc}")
        self.assertEqual(self.read(self.bashrc), self.block(note=CREATED))
        os.remove(self.ravlo)
        with self.assertRaisesRegex(OnboardingError, "no ravlo binary found"):
            inject_shell_aliases(shells=["zsh"])
        self.assertFalse(os.path.exists(os.path.join(self.home, ".zshrc")))
        # A home folder that does not exist is not made, not even for a profile in a subfolder.
        self.program("ravlo")
        missing = os.path.join(self.root, "no-home")
        os.environ["HOME"] = missing
        for shells in (["bash"], ["pwsh"]):
            with self.assertRaises(OnboardingError) as raised:
                inject_shell_aliases(shells=shells)
            self.assertEqual(str(raised.exception), "could not install the ravlo alias:\n"
                             f"  - the home folder {missing} does not exist\nnothing was changed.")
        self.assertEqual(remove_shell_aliases(), [])
        self.assertFalse(os.path.exists(missing))
