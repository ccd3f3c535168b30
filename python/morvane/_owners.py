"""Whose a file may be for the package to follow it, read it or write it: the user running it,
root, and, for root under sudo, the user who ran sudo. Anyone else's file, or link, in a folder
they can write (a project of theirs, /tmp) is not the user's."""

import grp
import os
import pwd
import stat

_UID_LIMIT = 2 ** 32


def sudo_caller():
    """The user who ran sudo (SUDO_UID), when it is a plain number of a uid; else None."""
    text = os.environ.get("SUDO_UID", "")
    if not text or not text.isascii() or not text.isdigit():
        return None
    uid = int(text)
    return uid if uid < _UID_LIMIT else None


def is_trusted(uid):
    me = os.geteuid()
    return uid in (me, 0) or (me == 0 and uid == sudo_caller())


_private_groups = {}


def _look_up_private_group(uid):
    try:
        account = pwd.getpwuid(uid)
        primary = grp.getgrgid(account.pw_gid)
        if primary.gr_name != account.pw_name:
            return None
        gid = account.pw_gid
        # Every entry of the number counts, and an account whose primary group it is: a member
        # that no list shows.
        groups = [primary] + grp.getgrall()
        if any(member != account.pw_name for group in groups if group.gr_gid == gid
               for member in group.gr_mem):
            return None
        if any(other.pw_gid == gid and other.pw_uid != uid for other in pwd.getpwall()):
            return None
    except (KeyError, OSError):
        return None
    return gid


def private_group_of(uid):
    """The primary group of `uid` when it bears the user's name, no entry of its number lists a
    member but the user, and it is no other user's primary group (the umask-002 setup); else
    None. Looked up once per user."""
    if uid not in _private_groups:
        _private_groups[uid] = _look_up_private_group(uid)
    return _private_groups[uid]


def others_can_write(folder_st):
    """Whether anyone but a trusted owner may write in the folder `folder_st` shows: it is no
    trusted owner's, all may write it, or a group that is not its owner's private group."""
    if not is_trusted(folder_st.st_uid):
        return True
    mode = folder_st.st_mode
    if mode & stat.S_IWOTH:
        return True
    return bool(mode & stat.S_IWGRP) and private_group_of(folder_st.st_uid) != folder_st.st_gid


def refusal(uid):
    return f"owned by another user (uid {uid})"


def _sudo_group():
    text = os.environ.get("SUDO_GID", "")
    if text.isascii() and text.isdigit() and int(text) < _UID_LIMIT:
        return int(text)
    return None


def new_entry_owner(folder_st):
    """(uid, gid) to give what root makes under sudo in the invoking user's folder, so that it
    stays theirs to edit; None when what is made keeps the maker's owner."""
    caller = sudo_caller()
    if os.geteuid() != 0 or caller is None or caller == 0 or folder_st.st_uid != caller:
        return None
    group = _sudo_group()
    return caller, folder_st.st_gid if group is None else group
