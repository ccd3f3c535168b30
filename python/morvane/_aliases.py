"""The managed `ravlo` alias block in the user's shell profiles."""

import os
import shlex
import stat

from . import _files, _lookup, _reach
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
    return _reach.join(home, PROFILES[shell][0])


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


# Notes inside a block on what adding it changed besides adding lines, so that removing it
# gives the profile back as it was.
CREATED = "# (this file was made for the alias: removing the alias deletes it)"
JOINED = "# (the line above had no line end before this block was added)"


class _Found:
    """Where the managed blocks of a profile stood and what their notes say."""

    def __init__(self, at, newline):
        self.at = at  # index among the lines kept outside the blocks
        self.newline = newline  # the line end they were written with
        self.created = False
        self.joined = False
        self.last = False  # a block ends the text: nothing follows it


def _split_blocks(text):
    """(lines outside every managed block, _Found or None when there is no block);
    raises Skip for a block that is opened and never closed."""
    lines = text.splitlines(keepends=True)
    kept, found, inside = [], None, False
    for line in lines:
        bare = line.rstrip("\r\n")
        if not inside and bare == BEGIN:
            inside = True
            found = found or _Found(len(kept), line[len(bare):])
        elif inside and bare == END:
            inside = False
            found.last = True
        elif inside:
            found.created = found.created or bare == CREATED
            found.joined = found.joined or bare == JOINED
        else:
            kept.append(line)
            if found:
                found.last = False
    if inside:
        raise _files.Skip(f"its managed block has no end line ({END})")
    return kept, found


def _with_block(text, alias):
    """The profile's text (None: there is no file yet) with the one block holding `alias`:
    in place of the blocks it has, else after its last line."""
    kept, found = _split_blocks(text or "")
    if found is None:
        newline = "\r\n" if text and "\r\n" in text else "\n"
        found = _Found(len(kept), newline)
        found.created = text is None
        found.joined = bool(kept) and not kept[-1].endswith("\n")
        if found.joined:
            kept[-1] += newline
    notes = ([CREATED] if found.created else []) + ([JOINED] if found.joined else [])
    block = [line + found.newline for line in (BEGIN, *notes, alias, END)]
    return "".join(kept[:found.at] + block + kept[found.at:])


def _adding(shell, program):
    alias = PROFILES[shell][1](program)
    return lambda text: _with_block(text, alias)


# What removing the block leaves of a profile that was made for it: no file at all.
_NO_FILE = object()


def _without_block(text):
    kept, found = _split_blocks(text)
    if found is None:
        return None
    if found.joined and found.last and kept and kept[-1].endswith(found.newline):
        kept[-1] = kept[-1][:-len(found.newline)]
    rest = "".join(kept)
    return _NO_FILE if found.created and not rest else rest


def _edit_profile(profile, change, create):
    if not create:  # only a regular file can hold a block
        st = profile.look()
        if st is None or not stat.S_ISREG(st.st_mode):
            return None
    data = profile.read()
    if not create and BEGIN.encode() not in data:
        return None
    text = _files.text_of(data)
    new = change(text)
    if new is None or new == text:
        return None
    if new is not _NO_FILE:
        profile.replace(new)
    elif not profile.linked:
        profile.remove()
    else:  # the user has since put it elsewhere behind a link: that stays
        profile.replace("")
    return f"{profile.path} (link to {profile.final})" if profile.linked else profile.path


def _edit(home, relative, change, create):
    """Applies change(text, None for a missing file) -> new text, None or _NO_FILE to the
    profile `relative` in the home folder. Returns the result entry when the profile was
    changed, None when nothing needed changing; raises Skip when it had to be left alone."""
    with _files.Target(home, relative) as profile:
        try:
            return _edit_profile(profile, change, create)
        except _files.Skip:
            # A profile left alone that holds no block had nothing to remove: no failure.
            if not create and BEGIN.encode() not in (_files.peek(profile.path) or b""):
                return None
            raise


def _edit_each(home, edits, create):
    """Every (shell, change) of `edits` tried on the shell's profile: (profiles changed,
    profiles left alone with the reason)."""
    changed, failed = [], []
    for shell, change in edits:
        path = _profile(shell, home)
        try:
            entry = _edit(home, PROFILES[shell][0], change, create)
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
    edits = [(shell, _adding(shell, program)) for shell in chosen]
    changed, left = _edit_each(home, edits, create=True)
    failed += left
    if failed:
        raise OnboardingError(headline, failed, changed, "installed it in:")
    return changed


def remove_shell_aliases():
    """Takes the alias block out of every known profile, giving each back as it was before
    the block was added (one made for it is deleted); returns the profiles changed.

    Raises OnboardingError, after doing all it can, when a profile holding the block had to
    be left alone."""
    headline = "could not remove the ravlo alias:"
    home = _home()
    if home is None:
        raise OnboardingError(headline, ["no home folder known"])
    edits = [(shell, _without_block) for shell in PROFILES]
    changed, failed = _edit_each(home, edits, create=False)
    if failed:
        raise OnboardingError(headline, failed, changed, "removed it from:")
    return changed
