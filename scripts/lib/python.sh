# The interpreter ravlo starts for its Python one-liners: the active virtual environment's,
# else `python`, else `python3` on PATH.
ravlo_python() {
  if [[ -n ${VIRTUAL_ENV+set} && -e $VIRTUAL_ENV/bin/python ]]; then
    echo "$VIRTUAL_ENV/bin/python"
  else
    command -v python || command -v python3
  fi
}

# Makes the repository's python/ folder importable by that interpreter through a .pth file in
# its site-packages (no network, nothing copied); quiet when that is already so.
install_morvane() {
  local py want site
  py=$(ravlo_python) || { echo "setup: no Python interpreter found for morvane" >&2; return 0; }
  want=$PWD/python
  if "$py" -c 'import os, sys, morvane
sys.exit(os.path.realpath(os.path.dirname(os.path.dirname(morvane.__file__))) != os.path.realpath(sys.argv[1]))' \
      "$want" 2>/dev/null; then
    return 0
  fi
  site=$("$py" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
  if mkdir -p "$site" 2>/dev/null && printf '%s\n' "$want" >"$site/morvane.pth" 2>/dev/null; then
    echo "setup: morvane importable by $py (through $site/morvane.pth)"
  else
    echo "setup: could not write $site/morvane.pth; install the package with" \
         "'$py -m pip install --no-index --no-build-isolation ./python'" >&2
  fi
}
