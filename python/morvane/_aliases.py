"""The managed `ravlo` alias block in the user's shell profiles."""

import os
import shlex

from . import _files, _lookup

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


def _without_block(text):
    kept, first = _split_blocks(text)
    return None if first is None else "".join(kept)


def _mentions_block(path):
    try:
        with open(path, "rb") as handle:
            return BEGIN.encode() in handle.read()
    except OSError:
        return False


def _edit(path, change, create):
    """Applies change(text) -> new text or None to the profile; returns the result entry or None."""
    edited = _files.real_target(path)
    if not create and not _mentions_block(edited):
        return None
    try:
        text = _files.read_existing(edited)
        if text is None and not create:
            return None
        new = change(text or "")
        if new is None or new == text:
            return None
        _files.ensure_writable(edited)
        _files.write_atomic(edited, new)
    except _files.Skip as why:
        return f"{path}: left unchanged, {why}"
    except OSError as error:
        return f"{path}: left unchanged, it could not be written ({error.strerror})"
    return path if edited == path else f"{path} (link to {edited})"


def inject_shell_aliases(shells=None):
    """Writes the alias block into each shell's profile; returns the profiles changed and those
    that had to be left alone. None or an empty list means the shells the user has."""
    home = _home()
    if home is None:
        return ["no home folder known; nothing changed"]
    program = _lookup.find_ravlo()
    if program is None:
        return ["no ravlo binary found (not started by ravlo, and none on PATH); nothing changed"]
    program = os.path.abspath(program)
    results = []
    chosen = []
    names = shells or user_shells(home)
    if not names:
        return ["no shell found ($SHELL unset and no profile present); name the shells to use ("
                + ", ".join(sorted(PROFILES)) + ")"]
    for name in names:
        shell = _NAMES.get(name.lower(), name.lower())
        if shell not in PROFILES:
            results.append(f"{name}: unknown shell, skipped (known: {', '.join(sorted(PROFILES))})")
        elif shell not in chosen:
            chosen.append(shell)
    for shell in chosen:
        block = [BEGIN, PROFILES[shell][1](program), END]
        entry = _edit(_profile(shell, home), lambda text: _with_block(text, block), create=True)
        if entry:
            results.append(entry)
    return results


def remove_shell_aliases():
    """Takes the alias block out of every known profile; returns the profiles changed."""
    home = _home()
    if home is None:
        return []
    results = []
    for shell in PROFILES:
        entry = _edit(_profile(shell, home), _without_block, create=False)
        if entry:
            results.append(entry)
    return results

