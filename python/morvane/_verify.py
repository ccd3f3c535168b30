"""The installation report: this package, the pipes configuration, quillon-cli, node commands."""

import os
import subprocess
import sys

from . import __version__, _config, _config_walk, _lookup

NOT_FOUND = "not found in PATH"
VERSION_TIMEOUT_S = 3
QUILLON = "quillon-cli"
QUILLON_HELP = ("not found on PATH; install the quillon package (for instance with `pipx install "
                "quillon`) and make sure the folder of its quillon-cli is on PATH")


def _version_of(program):
    """The first line `program --version` prints, or raises RuntimeError saying what went wrong."""
    try:
        done = subprocess.run([program, "--version"], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=VERSION_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise RuntimeError(f"gave no answer within {VERSION_TIMEOUT_S} s") from None
    except OSError as error:
        raise RuntimeError(f"could not be started ({error.strerror})") from None
    if done.returncode != 0:
        raise RuntimeError(f"exited with status {done.returncode}")
    for stream in (done.stdout, done.stderr):
        for line in stream.decode("utf-8", "replace").splitlines():
            if line.strip():
                return line.strip()
    return "unknown version"


def _package_check():
    folder = os.path.dirname(os.path.abspath(__file__))
    python = sys.version.split()[0]
    ok = sys.version_info >= (3, 11)
    detail = f"version {__version__} at {folder} (Python {python})"
    if not ok:
        detail += "; Python 3.11 or later is needed"
    return {"ok": ok, "version": __version__, "detail": detail}


def _plural(count, word):
    return f"{count} {word}" if count == 1 else f"{count} {word}s"


def _config_check(path, named):
    found = _config_walk.find(path, named)
    entry = {"ok": False, "path": found.path, "detail": ""}
    try:
        document = _config.load(found)
        pipes = _config.pipes_of(document)
    except _config.ConfigError as error:
        entry["detail"] = str(error)
        return entry, None, []
    finally:
        found.close()
    kind = "TOML" if _config.is_toml(found.path) else "JSON"
    entry.update(ok=True, pipes=len(pipes), detail=f"valid {kind}, {_plural(len(pipes), 'pipe')}")
    return entry, document, pipes


def _quillon_check():
    path = _lookup.resolve_command(QUILLON)
    if path is None:
        return {"ok": False, "version": "", "path": "", "detail": QUILLON_HELP}
    try:
        version = _version_of(path)
    except RuntimeError as error:
        return {"ok": False, "version": "", "path": path,
                "detail": f"found at {path}, but `{QUILLON} --version` {error}"}
    return {"ok": True, "version": version, "path": path, "detail": ""}


def _node_checks(document, pipes):
    entries = []
    scripts = False
    for label, kind, name in _config.node_commands(document, pipes):
        if kind == "program":
            found = _lookup.resolve_command(name)
        else:
            scripts = scripts or kind == "script"
            found = os.path.abspath(name)  # taken only as a file a run would take
        entries.append({"ok": found is not None, "cmd": label, "resolved": found or NOT_FOUND})
    if scripts:
        python = _lookup.resolve_python()
        entries.append({"ok": python is not None, "cmd": "python", "resolved": python or NOT_FOUND})
    return entries


def _update_warning():
    ravlo = _lookup.find_ravlo()
    if ravlo is None:
        return None
    try:
        line = _version_of(ravlo)
    except RuntimeError:
        return None
    version = line.split()[-1]
    if version == __version__:
        return None
    return (f"ravlo {version} ({ravlo}) runs with morvane {__version__}: install the package "
            f"from the same checkout as the binary so that the two match.")


def verify_installation(path, named=False):
    """The installation report as a JSON-ready dict (see the README for what it checks). The
    configuration is found as `run` finds it; `named`: the user named `path` (--config,
    PIPE_CONFIG_PATH), rather than it being the default name."""
    package = _package_check()
    config, document, pipes = _config_check(path, named)
    quillon = _quillon_check()
    nodes = _node_checks(document, pipes) if document is not None else []
    report = {"morvane": package, "pipes_config": config, "quillon": quillon, "nodes": nodes}
    warning = _update_warning()
    if warning:
        report["update_warning"] = warning
    report["overall"] = (package["ok"] and config["ok"] and quillon["ok"]
                         and all(node["ok"] for node in nodes))
    return report
