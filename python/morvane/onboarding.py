"""What ravlo calls: installation report, coding-tool hooks, the shell alias.

Nothing here writes to standard output: ravlo's one-liners print the results as JSON, and
that must be the only text there."""

from ._aliases import inject_shell_aliases, remove_shell_aliases
from ._config import resolve_path as resolve_pipes_config
from ._hooks import inject_hooks
from ._verify import verify_installation

__all__ = ["inject_hooks", "inject_shell_aliases", "remove_shell_aliases",
           "resolve_pipes_config", "verify_installation"]
