"""A fixed name reached from a folder held open, one component at a time, as ravlo reaches it.

Every link on the way, the last component's too, is held and read by us (at most 40), so that
what is judged is what is then opened, and a rename meanwhile cannot send a read or a write
elsewhere. A link of anyone but a trusted owner (see _owners) at any hop, or an entry of theirs
at the end, is refused; whose a plain folder on the way is does not count."""

import os
import stat

from . import _owners

MAX_LINKS = 40  # as the kernel follows them
_LOOK = os.O_PATH | os.O_NOFOLLOW | os.O_CLOEXEC


def join(folder, part):
    """The text of `part` in the folder named `folder`: for messages only, never opened."""
    if part == ".":
        return folder
    if part == "..":
        return os.path.dirname(folder.rstrip("/")) or "/"
    if not folder:
        return part
    return folder.rstrip("/") + "/" + part


def _parts(path):
    return [part for part in path.split("/") if part]


class Folder:
    """A folder held by a descriptor (O_PATH), and the path that names it in messages."""

    def __init__(self, fd, path):
        self.fd = fd
        self.path = path

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def stat(self):
        return os.fstat(self.fd)

    def identity(self):
        st = self.stat()
        return st.st_dev, st.st_ino

    def others_can_write(self):
        return _owners.others_can_write(self.stat())


def _open_folder(name, dir_fd=None):
    return os.open(name, os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC, dir_fd=dir_fd)


def hold(path, shown=None):
    """The folder at `path` as given, links followed (a folder the caller names); OSError when
    there is none."""
    return Folder(_open_folder(path), path if shown is None else shown)


def working_folder():
    """The working folder and its name; None when the name cannot be had."""
    try:
        path = os.getcwd()
    except OSError:
        return None
    try:
        return hold(".", path)
    except OSError:
        return None


def folder_above(folder):
    """The folder above, by ".."; None at the root."""
    if folder.path in ("", "/"):
        return None
    try:
        above = Folder(_open_folder("..", folder.fd), os.path.dirname(folder.path.rstrip("/")))
    except OSError:
        return None
    if above.identity() == folder.identity() or not above.path:
        above.close()
        return None
    return above


class Refused(Exception):
    """A link on the way, or the entry at the end, of an owner not trusted."""

    def __init__(self, path, uid, link, at_name=False, followed=False):
        super().__init__(path)
        self.path = path  # where that link or entry is
        self.uid = uid
        self.link = link
        self.at_name = at_name  # the link is the named entry itself
        self.followed = followed  # a link was followed before it

    def reason(self, shown):
        """Why the file named `shown` is left alone."""
        owner = _owners.refusal(self.uid)
        if self.link:
            if self.at_name:
                return f"it is a symbolic link {owner}"
            return f"it leads through the symbolic link {self.path}, {owner}"
        if self.followed:
            return f"it is a symbolic link to {self.path}, {owner}"
        return f"it is {owner}"


class Foreign(Exception):
    """Nothing is made at a fixed name in a folder of another user."""

    def __init__(self, folder, uid):
        super().__init__(folder)
        self.folder = folder
        self.uid = uid

    def reason(self):
        return f"its folder {self.folder} is {_owners.refusal(self.uid)}"


class Dangling(FileNotFoundError):
    """A link on the way leads to a folder that is not there."""


class Place:
    """What a name leads to: the folder that holds it (owned by this), its name there, and how it
    was looked at (st None: nothing there yet). Never a link."""

    def __init__(self, folder, name, st, path, linked, steady=True):
        self.folder = folder
        self.name = name
        self.st = st
        self.path = path  # its name in messages, links resolved
        self.linked = linked  # the name is a symbolic link's target
        # Only a trusted owner can make the name lead elsewhere: no folder on the way is one
        # others can write, but a sticky one of a trusted owner, where their entries stay theirs.
        self.steady = steady

    def close(self):
        self.folder.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def identity(self):
        return None if self.st is None else (self.st.st_dev, self.st.st_ino)

    def look_again(self):
        """(device, inode) of what is at the name now, without following a link; None: nothing."""
        try:
            st = os.stat(self.name, dir_fd=self.folder.fd, follow_symlinks=False)
        except FileNotFoundError:
            return None
        return st.st_dev, st.st_ino


def may_make_in(folder_fd, folder_path):
    """Raises Foreign unless a new entry may be made in the folder: one of a trusted owner (root
    in another user's folder makes nothing there, but under sudo in the invoking user's)."""
    owner = os.fstat(folder_fd).st_uid
    if not _owners.is_trusted(owner):
        raise Foreign(folder_path, owner)


def _make_folder(folder_fd, name, folder_path):
    may_make_in(folder_fd, folder_path)
    os.mkdir(name, 0o777, dir_fd=folder_fd)
    owner = _owners.new_entry_owner(os.fstat(folder_fd))
    if owner is None:
        return
    # Given away through a descriptor of the folder just made: opened without following a link,
    # and taken only when it is ours and empty, as what mkdir made is.
    try:
        fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                     dir_fd=folder_fd)
    except OSError:
        return
    try:
        if os.fstat(fd).st_uid == os.geteuid() and not os.listdir(fd):
            os.fchown(fd, *owner)
    finally:
        os.close(fd)


def _others_can_replace(folder_fd, st):
    """Whether someone but a trusted owner could put another entry at the name, in the folder
    held by `folder_fd`, of the entry `st` shows."""
    folder = os.fstat(folder_fd)
    if not _owners.others_can_write(folder):
        return False
    sticky = folder.st_mode & stat.S_ISVTX
    return not (sticky and _owners.is_trusted(folder.st_uid) and _owners.is_trusted(st.st_uid))


def reach(start, name, make_folders=False):
    """`name` (relative; several components may be) from the held folder `start`.

    Raises Refused for another owner's link or entry, Dangling for a link on the way to a missing
    folder, Foreign for a folder to make in another user's folder, and OSError for what cannot be
    reached (a missing folder on the way, which make_folders makes unless a link's target names
    it). A missing last component is reached with st None."""
    # Each component, and whether it comes from a link's target rather than from the name.
    pending = [(part, False) for part in _parts(name)]
    if not pending:
        raise FileNotFoundError(2, os.strerror(2), name)
    folder_fd = _open_folder(".", start.fd)
    folder_path = start.path
    links = 0
    steady = True
    try:
        while pending:
            part, of_link = pending.pop(0)
            last = not pending
            here = join(folder_path, part)
            try:
                entry = os.open(part, _LOOK, dir_fd=folder_fd)
            except FileNotFoundError:
                if last:
                    reached = Place(Folder(folder_fd, folder_path), part, None, here, of_link)
                    folder_fd = -1
                    return reached
                if of_link:
                    raise Dangling(2, os.strerror(2), here) from None
                if not make_folders:
                    raise
                _make_folder(folder_fd, part, folder_path)
                pending.insert(0, (part, of_link))
                continue
            try:
                st = os.fstat(entry)
                is_link = stat.S_ISLNK(st.st_mode)
                if part not in (".", "..") and _others_can_replace(folder_fd, st):
                    steady = False
                if (last or is_link) and not _owners.is_trusted(st.st_uid):
                    raise Refused(here, st.st_uid, is_link, at_name=last and links == 0,
                                  followed=links > 0)
                if is_link:
                    links += 1
                    if links > MAX_LINKS:
                        raise OSError(40, os.strerror(40), here)  # ELOOP
                    target = os.readlink("", dir_fd=entry)  # the link held, not the name
                    if not target:
                        raise FileNotFoundError(2, os.strerror(2), here)
                    if target.startswith("/"):
                        os.close(folder_fd)
                        folder_fd, folder_path = -1, "/"
                        folder_fd = _open_folder("/")
                    pending[0:0] = [(p, True) for p in _parts(target) or ["."]]
                    continue
                if last:
                    reached = Place(Folder(folder_fd, folder_path), part, st, here, of_link,
                                      steady)
                    folder_fd = -1
                    return reached
                if not stat.S_ISDIR(st.st_mode):
                    raise NotADirectoryError(20, os.strerror(20), here)
                os.close(folder_fd)
                folder_fd, entry = entry, -1
                folder_path = here
            finally:
                if entry >= 0:
                    os.close(entry)
    finally:
        if folder_fd >= 0:
            os.close(folder_fd)
    raise FileNotFoundError(2, os.strerror(2), name)  # not reached: the last component returns


def reach_path(path):
    """`path` as reach gives it: an absolute one from the root, a relative one from the working
    folder. The caller closes what it gives."""
    with hold("/" if path.startswith("/") else ".", "/" if path.startswith("/") else "") as start:
        return reach(start, path.lstrip("/") or ".")


def counts_outside_path(path):
    """Whether what a lookup outside PATH finds (the home's .local/bin, PIPX_BIN_DIR, a virtual
    environment) may be used, as ravlo judges it: the entry, every link and every folder on its
    way from the root a trusted owner's, and no folder on the way one that others can write."""
    try:
        with reach_path(path) as reached:
            return reached.st is not None and reached.steady
    except (OSError, ValueError, Refused):
        return False
