"""Whose a file may be for the package to follow it, read it or write it: the user running it,
root, and, for root under sudo, the user who ran sudo. Anyone else's file, or link, in a folder
they can write (a project of theirs, /tmp) is not the user's."""

import os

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
