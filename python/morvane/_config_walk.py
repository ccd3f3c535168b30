"""Where ravlo's --config road finds the configuration for a path, judged as `run` judges it.

A path the user named (--config, PIPE_CONFIG_PATH) is theirs and opened as given when it is
absolute or exists as given; so is any absolute path. Otherwise it is reached (see _reach)
from the working folder, then from each folder above it up to the one holding .git, then from
the folder of ravlo's binary and the one above it, else as given: every link on the way and the
file must be a trusted owner's. A file passed over for its owner is never opened, and ends the
search: the nearest file is the one meant, never a farther one."""

import os

from . import _lookup, _reach

NOT_FOUND = ("not found (looked in the working folder, its parents up to the project top, and "
             "beside ravlo)")


class Found:
    """The file to read: named `path`; `reached` (see _reach) unless it is opened as given."""

    def __init__(self, path, reached=None):
        self.path = path
        self.reached = reached

    def close(self):
        if self.reached is not None:
            self.reached.close()


class Refused:
    """No file to read: `path` (a file passed over, or the path as given) and why."""

    def __init__(self, path, reason):
        self.path = path
        self.reason = reason

    def close(self):
        pass


def _passed_over(path, refused):
    return Refused(path, f"passed over and not read: {refused.reason(path)}; name it by this "
                         f"path to use it")


def _judge(folder, path, shown):
    """`path` in the held `folder`: Found (named `shown`), Refused when passed over, None when
    nothing there can be reached."""
    try:
        reached = _reach.reach(folder, path)
    except _reach.Refused as refused:
        return _passed_over(_reach.join(folder.path, path), refused)  # its whole path names it
    except (OSError, ValueError):
        return None
    if reached.st is None:
        reached.close()
        return None
    return Found(shown, reached)


def _holds_git(folder):
    try:
        os.stat(".git", dir_fd=folder.fd)
    except (OSError, ValueError):
        return False
    return True


def _upward(path, searched):
    folder, here = _reach.working_folder(), True
    while folder is not None:
        with folder:
            searched.add(folder.identity())
            # In the working folder the path stays as given; above it, it is joined.
            judged = _judge(folder, path, path if here else _reach.join(folder.path, path))
            if judged is not None:
                return judged
            above = None if _holds_git(folder) else _reach.folder_above(folder)
        folder, here = above, False
    return None


def _beside_ravlo(path, searched):
    ravlo = _lookup.find_ravlo()
    if ravlo is None:
        return None
    try:
        folder = _reach.hold(os.path.dirname(os.path.realpath(ravlo)))
    except OSError:
        return None
    for step in (0, 1):
        with folder:
            if folder.identity() not in searched:
                judged = _judge(folder, path, _reach.join(folder.path, path))
                if judged is not None:
                    return judged
            above = _reach.folder_above(folder) if step == 0 else None
        if above is None:
            return None
        folder = above
    return None


def _as_given(path):
    try:
        with _reach.hold(".", "") as here:
            reached = _reach.reach(here, path)
    except _reach.Refused as refused:
        return _passed_over(path, refused)
    except FileNotFoundError:
        return Refused(path, NOT_FOUND)
    except OSError as error:
        return Refused(path, f"cannot be read: {error.strerror}")
    except ValueError as error:  # a NUL in the path
        return Refused(path, f"cannot be read: {error}")
    if reached.st is None:
        reached.close()
        return Refused(path, NOT_FOUND)
    return Found(path, reached)


def _exists(path):
    try:
        return os.path.exists(path)
    except ValueError:  # a NUL in the path
        return False


def find(path, named=False):
    """Found or Refused for the configuration path `path` (`named`: the user named it, rather
    than a command's default name); the caller closes it."""
    if not path:
        return Refused(path, "no configuration path given")
    if os.path.isabs(path) or (named and _exists(path)):
        return Found(path)
    searched = set()
    return _upward(path, searched) or _beside_ravlo(path, searched) or _as_given(path)


def resolve_path(path, named=False):
    """The file ravlo's --config road would read for `path`: as given when absolute or found in
    the working folder, else its joined path where it was found; as given when none is read."""
    found = find(path, named)
    found.close()
    return found.path if isinstance(found, Found) else path
