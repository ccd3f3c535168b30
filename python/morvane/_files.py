"""Reading and replacing the user's files found by a fixed name (see _reach): never through
another user's link, never half-written, and never written through the file's own inode."""

import os
import secrets
import stat

from . import _owners, _reach

_READ = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC
_TEMPORARY = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
_NAME_HINT = 100  # bytes of the file's name in its temporary's, to tell a leftover apart


class Skip(Exception):
    """A file that must be left as it is; the text says why."""


def check_regular(reached):
    """Raises Skip unless what was reached is a regular file that may be read or written where
    it is: in a folder others can write, only one with no other link to it."""
    if not stat.S_ISREG(reached.st.st_mode):
        raise Skip("it is not a regular file")
    if reached.st.st_nlink > 1 and reached.folder.others_can_write():
        raise Skip("it has another link, in a folder others can write")


def read_bytes(reached):
    """The content of a reached regular file; opening it never waits (a FIFO put in its place
    meanwhile is not fed) and what is read is the very file looked at. Raises Skip."""
    check_regular(reached)
    try:
        fd = os.open(reached.name, _READ, dir_fd=reached.folder.fd)
    except OSError as error:
        raise Skip(f"it cannot be read ({error.strerror})") from None
    with os.fdopen(fd, "rb") as handle:
        st = os.fstat(fd)
        if (st.st_dev, st.st_ino) != reached.identity():
            raise Skip("it was replaced while it was read")
        try:
            return handle.read()
        except OSError as error:
            raise Skip(f"it cannot be read ({error.strerror})") from None


def peek(path):
    """The bytes of the regular file at `path`, links followed, to look into and never to change
    or use; None when there is none or it cannot be read. The open never waits."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except (OSError, ValueError):
        return None
    with os.fdopen(fd, "rb") as handle:
        try:
            return handle.read() if stat.S_ISREG(os.fstat(fd).st_mode) else None
        except OSError:
            return None


def text_of(data):
    """UTF-8 text of `data` (None stays None); raises Skip when it is not."""
    try:
        return None if data is None else data.decode("utf-8")
    except UnicodeDecodeError:
        raise Skip("it is not valid UTF-8") from None


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class Target:
    """A file the package edits for the user: `relative` in the folder `folder`, held open as
    given (and named `shown` in messages, else as given). Read once, then replaced whole or
    removed, in the folder that holds the file once the user's own links are followed."""

    def __init__(self, folder, relative, shown=None):
        self._shown = folder if shown is None else shown
        self.path = _reach.join(self._shown, relative)
        self._folder = folder
        self._relative = relative
        self._reached = None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self._reached is not None:
            self._reached.close()

    @property
    def exists(self):
        return self._reached is not None and self._reached.st is not None

    @property
    def linked(self):
        return self._reached is not None and self._reached.linked

    @property
    def final(self):
        """The path of the file edited: where the links lead."""
        return self._reached.path if self._reached is not None else self.path

    def _reach(self, make_folders):
        try:
            with _reach.hold(self._folder, self._shown) as base:
                return _reach.reach(base, self._relative, make_folders)
        except _reach.Refused as refused:
            raise Skip(refused.reason(self.path)) from None
        except _reach.Foreign as foreign:
            raise Skip(foreign.reason()) from None
        except FileNotFoundError as error:
            if not make_folders:
                return None  # a folder on the way, made when the file is written
            if isinstance(error, _reach.Dangling):
                raise Skip(f"a symbolic link on its way leads to nothing ({error.filename})") \
                    from None
            raise
        except OSError as error:
            raise Skip(f"it cannot be examined ({error.strerror})") from None

    def look(self):
        """How the file is (os.stat_result, never of a link), None when there is none (a link to
        nothing included); raises Skip for one that is not to be touched."""
        if self._reached is None:
            self._reached = self._reach(make_folders=False)
        return self._reached.st if self._reached is not None else None

    def read(self):
        """The file's bytes, None when there is none; raises Skip."""
        if self.look() is None:
            return None
        return read_bytes(self._reached)

    def _check_writable(self):
        # The owner's write bit counts even for root, who could write anyway: a user who made the
        # file read-only meant it. (The rename would replace it regardless of its mode.)
        reached = self._reached
        if reached.st is None:
            return
        if not reached.st.st_mode & stat.S_IWUSR or not os.access(
                reached.name, os.W_OK, dir_fd=reached.folder.fd, effective_ids=True,
                follow_symlinks=False):
            raise Skip("it is read-only")

    def _check_unchanged(self):
        if self._reached.look_again() != self._reached.identity():
            raise Skip("it was changed by someone else while it was edited")

    def replace(self, text):
        """Puts `text` in place of the file in one step: a new file beside it, renamed over it.
        The file keeps its permissions and owner; a new one gets the usual permissions of a file
        the user creates (and, made by root under sudo in the invoking user's folder, is theirs)."""
        if self._reached is None:
            self._reached = self._reach(make_folders=True)
            if self.exists:
                raise Skip("it was made by someone else while it was edited")
        reached = self._reached
        if reached.st is None and reached.linked:
            raise Skip("it is a symbolic link to a missing file")
        self._check_writable()
        if reached.st is not None:
            check_regular(reached)
            mode = stat.S_IMODE(reached.st.st_mode)
            owner = reached.st.st_uid, reached.st.st_gid
        else:
            try:
                _reach.may_make_in(reached.folder.fd, reached.folder.path)
            except _reach.Foreign as foreign:
                raise Skip(foreign.reason()) from None
            mode = 0o666 & ~_umask()
            owner = _owners.new_entry_owner(reached.folder.stat())
        folder = reached.folder.fd
        temporary, fd = self._temporary()
        try:
            with os.fdopen(fd, "wb") as out:
                if owner is not None:
                    try:
                        os.fchown(fd, *owner)
                    except OSError:
                        pass
                os.fchmod(fd, mode)
                out.write(text.encode("utf-8"))
                out.flush()
                os.fsync(fd)
            self._check_unchanged()
            os.replace(temporary, reached.name, src_dir_fd=folder, dst_dir_fd=folder)
        except BaseException:
            try:
                os.unlink(temporary, dir_fd=folder)
            except OSError:
                pass
            raise

    def remove(self):
        """Deletes the file (not what a link leads to)."""
        self._check_writable()
        self._check_unchanged()
        os.unlink(self._reached.name, dir_fd=self._reached.folder.fd)

    def _temporary(self):
        reached = self._reached
        hint = os.fsdecode(os.fsencode(reached.name)[:_NAME_HINT])
        for _ in range(100):
            name = f".{hint}.{secrets.token_hex(6)}.tmp"
            try:
                return name, os.open(name, _TEMPORARY, 0o600, dir_fd=reached.folder.fd)
            except FileExistsError:
                continue
        raise FileExistsError(17, os.strerror(17), name)
