"""Registering `ravlo serve` as an MCP server in a coding tool's project configuration."""

import json
import os
import re

from . import _files, _lookup
from ._errors import OnboardingError

SERVER_NAME = "ravlo"


def _plain_entry(command):
    return {"command": command, "args": ["serve"]}


def _vscode_entry(command):
    return {"type": "stdio", "command": command, "args": ["serve"]}


# (title, file under the project folder, key of the server table, entry builder, names)
_TARGETS = [
    ("Cursor", os.path.join(".cursor", "mcp.json"), "mcpServers", _plain_entry, ["cursor"]),
    ("VS Code", os.path.join(".vscode", "mcp.json"), "servers", _vscode_entry,
     ["vscode", "vs code", "code", "visual studio code"]),
    ("Gemini CLI", os.path.join(".gemini", "settings.json"), "mcpServers", _plain_entry,
     ["gemini", "gemini cli"]),
    ("project .mcp.json", ".mcp.json", "mcpServers", _plain_entry,
     ["claude", "claude code", "mcp", "mcp.json", ".mcp.json"]),
]

# Which tool hosts us, when no environment is named (most specific first).
_DETECT = [("CURSOR_TRACE_ID", "cursor"), ("VSCODE_PID", "vscode"),
           ("GEMINI_SESSION_ID", "gemini"), ("CLAUDE_TOOL_NAME", "claude")]


def _normal(name):
    return re.sub(r"[\s_-]+", " ", name.strip().lower())


def _detected():
    for variable, name in _DETECT:
        if os.environ.get(variable):
            return name
    return None


def target_for(environment):
    name = _normal(environment) or _detected()
    for target in _TARGETS:
        if name in target[4]:
            return target
    return None


def _merged(text, key, entry):
    """The new text of the file (None: there is none), None when it already holds the entry;
    raises Skip."""
    if text is None or not text.strip():
        document = {}
    else:
        try:
            document = json.loads(text)
        except json.JSONDecodeError as error:
            raise _files.Skip(f"it is not valid JSON ({error.msg} at line {error.lineno} "
                              f"column {error.colno})") from None
        if not isinstance(document, dict):
            raise _files.Skip("it does not hold a JSON object")
    servers = document.setdefault(key, {})
    if not isinstance(servers, dict):
        raise _files.Skip(f"its `{key}` is not an object")
    current = servers.get(SERVER_NAME)
    wanted = dict(current, **entry) if isinstance(current, dict) else entry
    if current == wanted:
        return None
    servers[SERVER_NAME] = wanted
    return json.dumps(document, indent=2, ensure_ascii=False) + "\n"


def inject_hooks(target_dir, environment):
    """Registers ravlo in the project file of the named coding tool; returns what changed.

    An empty environment means the tool detected from its environment variables; an unknown
    one changes nothing. The command is plain `ravlo` when PATH finds this ravlo, else its
    absolute path. Raises OnboardingError when the file had to be left alone."""
    target = target_for(environment)
    if target is None:
        return []
    title, relative, key, make_entry, _ = target
    headline = f"could not register `ravlo serve` for {title}:"
    folder = target_dir or "."
    if not os.path.isdir(folder):
        raise OnboardingError(headline, [f"{target_dir}: no such folder"])
    entry = make_entry(_lookup.ravlo_command() or "ravlo")
    hooks = _files.Target(folder, relative, os.path.abspath(folder))
    path = hooks.path
    try:
        with hooks:
            text = _merged(_files.text_of(hooks.read()), key, entry)
            if text is None:
                return []
            existed = hooks.exists
            hooks.replace(text)
    except _files.Skip as why:
        raise OnboardingError(headline, [f"{path}: left unchanged, {why}"]) from None
    except OSError as error:
        raise OnboardingError(headline, [f"{path}: left unchanged, it could not be written "
                                         f"({error.strerror})"]) from None
    verb = "updated" if existed else "created"
    return [f"{path}: {verb}, `ravlo serve` registered as MCP server `{SERVER_NAME}` for {title}"]
