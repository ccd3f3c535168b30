"""Finding programs the way ravlo does, and finding the ravlo that runs us."""

import os
import stat

from . import _reach

_UNSET = object()


def _is_program(path):
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return False
    return stat.S_ISREG(st.st_mode) and os.access(path, os.X_OK)


def _venv_bin_in_front(current):
    """The virtual environment's bin folder that ravlo puts in front of PATH: there, not
    mentioned by PATH, and one that counts outside PATH (see _reach.counts_outside_path)."""
    venv = os.environ.get("VIRTUAL_ENV")
    if venv is None:
        return None
    scripts = os.path.join(venv, "bin")
    if not os.path.lexists(scripts) or scripts in current:
        return None
    return scripts if _reach.counts_outside_path(scripts) else None


def search_path():
    """PATH as ravlo hands it to children: an active virtual environment's bin folder first."""
    current = os.environ.get("PATH", "")
    scripts = _venv_bin_in_front(current)
    return current if scripts is None else scripts + os.pathsep + current


def _found_outside_path(candidate):
    """(found, passed over) for a program a lookup outside PATH meets."""
    if not _is_program(candidate):
        return None, False
    if not _reach.counts_outside_path(candidate):
        return None, True
    return candidate, False


def find_on_path(name, path=_UNSET):
    """The first executable regular file called `name` along the search path, or None. A name
    holding a '/' names a file and is never looked up."""
    if path is _UNSET:
        current = os.environ.get("PATH", "")
        scripts = _venv_bin_in_front(current)
        if scripts is not None:
            found, passed = _found_outside_path(os.path.join(scripts, name))
            if found or passed:
                return found
        path = current
    if path is None or not name or "/" in name:
        return None
    for folder in path.split(os.pathsep):
        candidate = os.path.join(folder, name)
        if _is_program(candidate):
            return candidate
    return None


def resolve_command(name):
    """Where a node's command is found, as ravlo finds it: a name holding a '/' is the file it
    names; else PATH, then the user's tool folders, where a program counts only as ravlo
    judges it (a passed-over one is a missing program)."""
    if "/" in name:
        return name if _is_program(name) else None
    found = find_on_path(name)
    if found:
        return found
    home = os.path.expanduser("~")
    if home and home != "~":
        local = os.path.join(home, ".local", "bin")
        for folder in (local, os.environ.get("PIPX_BIN_DIR", local)):
            found, passed = _found_outside_path(os.path.join(folder, name))
            if found or passed:
                return found
    return None


def resolve_python():
    """The interpreter ravlo starts for script nodes and one-liners."""
    venv = os.environ.get("VIRTUAL_ENV")
    if venv is not None:
        candidate = os.path.join(venv, "bin", "python")
        if os.path.lexists(candidate) and _reach.counts_outside_path(candidate):
            return candidate
    return find_on_path("python") or find_on_path("python3")


def _parent_ravlo():
    # When ravlo runs us, it is our parent process (interpreter shims exec in place).
    try:
        exe = os.readlink(f"/proc/{os.getppid()}/exe")
    except OSError:
        return None
    if os.path.basename(exe) == "ravlo" and _is_program(exe):
        return exe
    return None


def find_ravlo():
    """This ravlo: the ravlo process that started the interpreter, else `ravlo` on PATH."""
    return _parent_ravlo() or find_on_path("ravlo")


def ravlo_command():
    """The command that starts this ravlo: plain `ravlo` when PATH finds the same program,
    else its absolute path; None when no ravlo is known."""
    this = find_ravlo()
    on_path = find_on_path("ravlo")
    if this is None:
        return None
    if on_path is not None:
        try:
            if os.path.samefile(this, on_path):
                return "ravlo"
        except OSError:
            pass
    return os.path.abspath(this)
