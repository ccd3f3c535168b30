"""The managed `ravlo` alias block in the user's shell profiles."""

import os
import shlex

from . import _files, _lookup
from ._errors import OnboardingError

BEGIN = "# >>> ravlo alias (managed by morvane) >>>"
END = "# <<< ravlo alias (managed by morvane) <<<"


def _posix(program):
    # The shell parses an alias's value again when it expands it: quote the path inside it.
    return "alias ravlo='" + shlex.quote(program).replace("'", "'\\''") + "'"


def _fish(program):
    quoted = "'" + program.replace("\\", "\\\\").replace("'", "\\'") + "'"
    return f"function ravlo; {quoted} $argv; end"


def _pwsh(program):
    return "Set-Alias -Name ravlo -Value '" + program.replace("'", "''") + "'"


# shell -> (profile under the home folder, alias line builder)
PROFILES = {
    "bash": (".bashrc", _posix),
    "zsh": (".zshrc", _posix),
    "sh": (".profile", _posix),
    "fish": (os.path.join(".config", "fish", "config.fish"), _fish),
    "pwsh": (os.path.join(".config", "powershell", "Microsoft.PowerShell_profile.ps1"), _pwsh),
}
_NAMES = {"powershell": "pwsh"}


def _home():
    home = os.path.expanduser("~")
    return None if home == "~" else home


def _profile(shell, home):
    return os.path.join(home, PROFILES[shell][0])


def user_shells(home):
    """The shells the user has: their login shell ($SHELL) and every shell whose profile exists."""
    shells = []
    login = os.path.basename(os.environ.get("SHELL", ""))
    login = _NAMES.get(login, login)
    if login in PROFILES:
        shells.append(login)
    for shell in PROFILES:
        if shell not in shells and os.path.lexists(_profile(shell, home)):
            shells.append(shell)
    return shells


def _split_blocks(text):
    """(lines outside every managed block, index where the first block stood or None);
    raises Skip for a block that is opened and never closed."""
    lines = text.splitlines(keepends=True)
    kept, first, inside = [], None, False
    for line in lines:
        bare = line.rstrip("\r\n")
        if not inside and bare == BEGIN:
            inside = True
            first = len(kept) if first is None else first
        elif inside and bare == END:
            inside = False
        elif not inside:
            kept.append(line)
    if inside:
        raise _files.Skip(f"its managed block has no end line ({END})")
    return kept, first


def _with_block(text, block_lines):
    kept, first = _split_blocks(text)
    newline = "\r\n" if "\r\n" in text else "\n"
    block = [line + newline for line in block_lines]
    if first is None:
        if kept and not kept[-1].endswith("\n"):
            kept[-1] += newline
        first = len(kept)
    return "".join(kept[:first] + block + kept[first:])


def _adding(shell, program):
    block = [BEGIN, PROFILES[shell][1](program), END]
    return lambda text: _with_block(text, block)


def _without_block(text):
    kept, first = _split_blocks(text)
    return None if first is None else "".join(kept)


def _mentions_block(path):
    """Whether the file holds a block; raises Skip when it exists but cannot be read."""
    try:
        with open(path, "rb") as handle:
            return BEGIN.encode() in handle.read()
    except (FileNotFoundError, IsADirectoryError, NotADirectoryError):
        return False
    except OSError as error:
        raise _files.Skip(f"it cannot be read ({error.strerror})") from None


def _edit(path, change, create):
    """Applies change(text) -> new text or None to the profile. Returns the result entry when
    the profile was changed, None when nothing needed changing; raises Skip when it had to be
    left alone."""
    edited = _files.real_target(path)
    if not create and not _mentions_block(edited):
        return None
    text = _files.read_existing(edited)
    if text is None and not create:
        return None
    new = change(text or "")
    if new is None or new == text:
        return None
    _files.ensure_writable(edited)
    _files.write_atomic(edited, new)
    return path if edited == path else f"{path} (link to {edited})"


def _edit_each(edits, create):
    """Every (profile, change) of `edits` tried: (profiles changed, profiles left alone with
    the reason)."""
    changed, failed = [], []
    for path, change in edits:
        try:
            entry = _edit(path, change, create)
        except _files.Skip as why:
            failed.append(f"{path}: left unchanged, {why}")
        except OSError as error:
            failed.append(f"{path}: left unchanged, it could not be written ({error.strerror})")
        else:
            if entry:
                changed.append(entry)
    return changed, failed


def _known():
    return ", ".join(sorted(PROFILES))


def inject_shell_aliases(shells=None):
    """Writes the alias block into each shell's profile; returns the profiles changed.

    None or an empty list means the shells the user has. Raises OnboardingError, after
    doing all it can, when a shell is unknown or a profile had to be left alone."""
    headline = "could not install the ravlo alias:"
    home = _home()
    if home is None:
        raise OnboardingError(headline, ["no home folder known"])
    if not os.path.isdir(home):
        raise OnboardingError(headline, [f"the home folder {home} does not exist"])
    program = _lookup.find_ravlo()
    if program is None:
        raise OnboardingError(headline, ["no ravlo binary found (not started by ravlo, and "
                                         "none on PATH)"])
    program = os.path.abspath(program)
    names = shells or user_shells(home)
    if not names:
        raise OnboardingError(headline, [f"no shell found ($SHELL unset and no profile "
                                         f"present); name the shells to use ({_known()})"])
    chosen, failed = [], []
    for name in names:
        shell = _NAMES.get(name.lower(), name.lower())
        if shell not in PROFILES:
            failed.append(f"{name}: unknown shell (known: {_known()})")
        elif shell not in chosen:
            chosen.append(shell)
    edits = [(_profile(shell, home), _adding(shell, program)) for shell in chosen]
    changed, left = _edit_each(edits, create=True)
    failed += left
    if failed:
        raise OnboardingError(headline, failed, changed, "installed it in:")
    return changed


def remove_shell_aliases():
    """Takes the alias block out of every known profile; returns the profiles changed.

    Raises OnboardingError, after doing all it can, when a profile holding the block had to
    be left alone."""
    headline = "could not remove the ravlo alias:"
    home = _home()
    if home is None:
        raise OnboardingError(headline, ["no home folder known"])
    edits = [(_profile(shell, home), _without_block) for shell in PROFILES]
    changed, failed = _edit_each(edits, create=False)
    if failed:
        raise OnboardingError(headline, failed, changed, "removed it from:")
    return changed
