"""Reading and rewriting the user's files without ever leaving one half-written."""

import os
import stat
import tempfile


class Skip(Exception):
    """A file that must be left as it is; the text says why."""


def real_target(path):
    """The file to edit: a symbolic link is followed to the file it points to."""
    return os.path.realpath(path) if os.path.islink(path) else path


def read_existing(path):
    """The text of an existing file, or None when there is none.

    Raises Skip for a file that cannot be read as text: unreadable, not UTF-8, or a link
    that points nowhere."""
    if os.path.islink(path) and not os.path.exists(path):
        raise Skip("it is a symbolic link to a missing file")
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return None
    except OSError as error:
        raise Skip(f"it cannot be examined ({error.strerror})") from None
    if not stat.S_ISREG(st.st_mode):
        raise Skip("it is not a regular file")
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise Skip(f"it cannot be read ({error.strerror})") from None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise Skip("it is not valid UTF-8") from None
    return text


def ensure_writable(path):
    """Raises Skip for an existing file that is read-only.

    The owner's write bit counts even for root, who could write anyway: a user who made the
    file read-only meant it. (The rename would replace it regardless of its mode.)"""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return
    if not st.st_mode & stat.S_IWUSR or not os.access(path, os.W_OK):
        raise Skip("it is read-only")


def write_atomic(path, text):
    """Replace the file's content in one step, keeping its permissions (and owner, if allowed).

    A new file gets the usual permissions of a file the user creates."""
    folder = os.path.dirname(path) or "."
    try:
        st = os.stat(path)
    except FileNotFoundError:
        st = None
    if st is None:
        os.makedirs(folder, exist_ok=True)
    handle, temp = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
    try:
        with os.fdopen(handle, "wb") as out:
            if st is not None:
                os.fchmod(out.fileno(), stat.S_IMODE(st.st_mode))
                try:
                    os.fchown(out.fileno(), st.st_uid, st.st_gid)
                except OSError:
                    pass
            else:
                umask = os.umask(0)
                os.umask(umask)
                os.fchmod(out.fileno(), 0o666 & ~umask)
            out.write(text.encode("utf-8"))
            out.flush()
            os.fsync(out.fileno())
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise
