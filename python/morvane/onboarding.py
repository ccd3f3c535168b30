"""What ravlo calls: installation report, coding-tool hooks, the shell alias.

Nothing here writes to standard output: ravlo's one-liners print the results as JSON, and
that must be the only text there. A function that could not do all it was asked raises
OnboardingError; in a one-liner that ends the interpreter with status 1 and the message alone on
standard error."""

from ._aliases import inject_shell_aliases, remove_shell_aliases
from ._errors import OnboardingError, install_report_hook
from ._config_walk import resolve_path as resolve_pipes_config
from ._hooks import inject_hooks
from ._verify import verify_installation

__all__ = ["OnboardingError", "inject_hooks", "inject_shell_aliases", "remove_shell_aliases",
           "resolve_pipes_config", "verify_installation"]

install_report_hook()
