"""ravlo's onboarding package: installation checks, coding-tool hooks and the shell alias."""

__version__ = "0.5.10"
