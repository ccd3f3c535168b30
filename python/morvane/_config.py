"""The pipes configuration as ravlo reads it: where the file is, whether it parses, what it runs."""

import json
import os
import shlex
import stat
import tomllib

from . import _config_walk, _files, _reach


def is_toml(path):
    name = os.path.basename(path)
    dot = name.rfind(".")
    return dot > 0 and name[dot + 1:] == "toml"


class ConfigError(Exception):
    pass


def _reject_constant(name):
    raise ValueError(f"{name} is not valid JSON")


def _read_as_given(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except FileNotFoundError:
        raise ConfigError(_config_walk.NOT_FOUND) from None
    except IsADirectoryError:
        raise ConfigError("is a folder, not a file") from None
    except OSError as error:
        raise ConfigError(f"cannot be read: {error.strerror}") from None
    except ValueError as error:  # a NUL in the path
        raise ConfigError(f"cannot be read: {error}") from None


def _read_reached(reached):
    if stat.S_ISDIR(reached.st.st_mode):
        raise ConfigError("is a folder, not a file")
    try:
        return _files.read_bytes(reached)
    except _files.Skip as why:
        raise ConfigError(f"cannot be read: {why}") from None


def load(found):
    """The parsed document of what _config_walk.find gave, or ConfigError with a one-line
    reason."""
    if isinstance(found, _config_walk.Refused):
        raise ConfigError(found.reason)
    path = found.path
    data = _read_as_given(path) if found.reached is None else _read_reached(found.reached)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise ConfigError(f"not valid UTF-8 (byte {error.start})") from None
    if is_toml(path):
        try:
            return tomllib.loads(text)
        except tomllib.TOMLDecodeError as error:
            raise ConfigError(f"TOML parse error: {error}") from None
        except RecursionError:
            raise ConfigError("TOML parse error: nested too deeply") from None
    try:
        return json.loads(text, parse_constant=_reject_constant)
    except RecursionError:
        raise ConfigError("JSON parse error: nested too deeply") from None
    except json.JSONDecodeError as error:
        raise ConfigError(f"JSON parse error: {error.msg} at line {error.lineno} column "
                          f"{error.colno}") from None
    except ValueError as error:
        raise ConfigError(f"JSON parse error: {error}") from None


def _field(record, key, place):
    # Records come keyed (object) or positional (array in declaration order).
    if isinstance(record, dict):
        return record.get(key)
    if isinstance(record, list) and place < len(record):
        return record[place]
    return None


def pipes_of(document):
    """The pipe records, after the checks ravlo's reader would fail the file on."""
    if not isinstance(document, (dict, list)):
        raise ConfigError("the document is not an object")
    pipes = _field(document, "pipes", 2)
    if pipes is None:
        return []
    if not isinstance(pipes, list):
        raise ConfigError("`pipes` is not a list")
    for number, pipe in enumerate(pipes, 1):
        if not isinstance(pipe, (dict, list)):
            raise ConfigError(f"pipe #{number} is not an object")
        name = _field(pipe, "name", 0)
        if not isinstance(name, str):
            raise ConfigError(f"pipe #{number} has no `name` text")
        if not isinstance(_field(pipe, "nodes", 4), list):
            raise ConfigError(f"pipe `{name}` has no `nodes` list")
    return pipes


def _node_lists(pipe):
    yield _field(pipe, "nodes", 4)
    sequences = _field(pipe, "branch_sequences", 5)
    if isinstance(sequences, dict):
        yield from sequences.values()


def _server_program(server):
    command = _field(server, "command", 0)
    if isinstance(command, list):
        words = command
    elif isinstance(command, str):
        try:
            words = shlex.split(command)
        except ValueError:
            words = command.split()
    else:
        return None
    return words[0] if words and isinstance(words[0], str) and words[0] else None


_SCRIPTS = os.path.join(".gemini", "scripts")


def _script_file(name):
    """The path of the script file `name` when a run would take it, else None: a regular file
    of a trusted owner in the folder PIPE_SCRIPT_DIR names (an empty one: the working folder),
    else in .gemini/scripts, every folder and link on its way judged from the root of its path
    (or from the working folder), as a configuration is (see _reach); a Python file, which the
    interpreter opens by its name again, only where no one else could put another file on its
    way."""
    path = os.path.join(os.environ.get("PIPE_SCRIPT_DIR", _SCRIPTS), name)
    try:
        with _reach.reach_path(path) as reached:
            if reached.st is None or (name.endswith(".py") and not reached.steady):
                return None
            _files.check_regular(reached)
    except (OSError, ValueError, _reach.Refused, _files.Skip):
        return None
    return path


def node_commands(document, pipes):
    """What the nodes need at run time, each once, in order of first use: (label, kind, name).

    kind is "program" (looked up on PATH), "script" (a Python file in the script folder, run
    by the interpreter) or "mandate" (a Markdown file in the script folder). An mcp node needs
    the program of the server it calls."""
    servers = _field(document, "servers", 3)
    servers = servers if isinstance(servers, dict) else {}
    seen = set()
    found = []

    def add(item):
        if item not in seen:
            seen.add(item)
            found.append(item)

    for pipe in pipes:
        for nodes in _node_lists(pipe):
            for node in nodes if isinstance(nodes, list) else []:
                node_type = _field(node, "type", 5)
                if node_type == "mcp":
                    name = _field(node, "server", 6)
                    server = servers.get(name) if isinstance(name, str) else None
                    program = _server_program(server) if server is not None else None
                    if program:
                        add((program, "program", program))
                    continue
                cmd = _field(node, "cmd", 0)
                if not isinstance(cmd, str) or not cmd:
                    continue
                if node_type == "script":
                    py = _script_file(cmd + ".py")
                    md = None if py else _script_file(cmd + ".md")
                    if py or md:
                        add(("script:" + cmd, "script" if py else "mandate", py or md))
                        continue
                add((cmd, "program", cmd))
    return found
