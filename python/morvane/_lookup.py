"""Finding programs the way ravlo does, and finding the ravlo that runs us."""

import os
import stat

_UNSET = object()


def _is_program(path):
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return False
    return stat.S_ISREG(st.st_mode) and os.access(path, os.X_OK)


def search_path():
    """PATH as ravlo hands it to children: an active virtual environment's bin folder first."""
    current = os.environ.get("PATH", "")
    venv = os.environ.get("VIRTUAL_ENV")
    if venv is not None:
        scripts = os.path.join(venv, "bin")
        if os.path.lexists(scripts) and scripts not in current:
            current = scripts + os.pathsep + current
    return current


def find_on_path(name, path=_UNSET):
    """The first executable regular file called `name` along the search path, or None."""
    if path is _UNSET:
        path = search_path()
    if path is None or not name:
        return None
    for folder in path.split(os.pathsep):
        candidate = os.path.join(folder, name)
        if _is_program(candidate):
            return candidate
    return None


def resolve_command(name):
    """Where a node's command is found: absolute path, PATH, then the user's tool folders."""
    if os.path.isabs(name):
        return name if _is_program(name) else None
    found = find_on_path(name)
    if found:
        return found
    home = os.path.expanduser("~")
    if home and home != "~":
        local = os.path.join(home, ".local", "bin")
        for folder in (local, os.environ.get("PIPX_BIN_DIR", local)):
            candidate = os.path.join(folder, name)
            if _is_program(candidate):
                return candidate
    return None


def resolve_python():
    """The interpreter ravlo starts for script nodes and one-liners."""
    venv = os.environ.get("VIRTUAL_ENV")
    if venv is not None:
        candidate = os.path.join(venv, "bin", "python")
        if os.path.lexists(candidate):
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
