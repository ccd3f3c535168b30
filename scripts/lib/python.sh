# The interpreter ravlo starts for its Python one-liners: the active virtual environment's,
# else `python`, else `python3` on PATH. A built ravlo imports the package of its own checkout
# (python/) through it; nothing is installed into the interpreter.
ravlo_python() {
  if [[ -n ${VIRTUAL_ENV+set} && -e $VIRTUAL_ENV/bin/python ]]; then
    echo "$VIRTUAL_ENV/bin/python"
  else
    command -v python || command -v python3
  fi
}
